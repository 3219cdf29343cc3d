package jp.kelo.stage;

import java.util.List;

/**
 * The engine's on-screen keyboard for text fields. The runtime opens it over the field being
 * edited (with the field's text), replaces the text it shows and closes it; the keys the user
 * presses go back through the natives, on the GL thread. This test host records the runtime's
 * calls. The recording is safe from any thread.
 */
public final class StageTextInput {
    private static final CallLog calls = new CallLog();

    private StageTextInput() {}

    // ---- called by the runtime ----

    public static void openKeyboard(String text) {
        calls.add("open:" + text);
    }

    public static void setText(String text) {
        calls.add("text:" + text);
    }

    public static void closeKeyboard() {
        calls.add("close");
    }

    // ---- the keys, for the field being edited (nothing when none is) ----

    /** Appends text (within the field's maximum length). */
    public static native void nativeInsertText(String text);

    /** Removes the last character. */
    public static native void nativeDeleteBackward();

    /** Ends the edit with the return key (cancelled false) or the cancel key (true). */
    public static native void nativeFinishEditing(boolean cancelled);

    // ---- for tests ----

    /** The runtime's calls so far, in order: "open:TEXT", "text:TEXT", "close". */
    public static List<String> calls() {
        return calls.snapshot();
    }

    public static void reset() {
        calls.clear();
    }
}

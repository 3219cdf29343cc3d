package jp.kelo.stage;

import java.util.List;

/**
 * The sound engine's Java side. The runtime tells it when the web view pauses and resumes the
 * background music; this test host records the calls. Safe from any thread.
 */
public final class StageSound {
    private static final CallLog calls = new CallLog();

    private StageSound() {}

    // ---- called by the runtime ----

    public static void pauseBackgroundMusicFromWebView() {
        calls.add("pauseBackgroundMusicFromWebView");
    }

    public static void resumeBackgroundMusicFromWebView() {
        calls.add("resumeBackgroundMusicFromWebView");
    }

    // ---- for tests ----

    /** The calls received so far, by method name, in order. */
    public static List<String> calls() {
        return calls.snapshot();
    }

    public static void reset() {
        calls.clear();
    }
}

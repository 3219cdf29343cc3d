package jp.kelo.stage;

import java.util.ArrayList;
import java.util.List;

/**
 * The sound engine's Java side. The runtime tells it when the web view pauses and resumes the
 * background music; this test host records the calls. Safe from any thread.
 */
public final class StageSound {
    private static final Object LOCK = new Object();
    private static final List<String> calls = new ArrayList<>();

    private StageSound() {}

    // ---- called by the runtime ----

    public static void pauseBackgroundMusicFromWebView() {
        record("pauseBackgroundMusicFromWebView");
    }

    public static void resumeBackgroundMusicFromWebView() {
        record("resumeBackgroundMusicFromWebView");
    }

    // ---- for tests ----

    /** The calls received so far, by method name, in order. */
    public static List<String> calls() {
        synchronized (LOCK) {
            return new ArrayList<>(calls);
        }
    }

    public static void reset() {
        synchronized (LOCK) {
            calls.clear();
        }
    }

    private static void record(String method) {
        synchronized (LOCK) {
            calls.add(method);
        }
    }
}

package jp.kelo.stage;

/** What the engine asks of its Java side: the application's writable directory. */
public final class StageHelper {
    private static final Object LOCK = new Object();
    private static String writablePath = "";

    private StageHelper() {}

    /** Called by the engine; "" lets it fall back to the system's temporary directory. */
    public static String getWritablePath() {
        synchronized (LOCK) {
            return writablePath;
        }
    }

    /** For tests: where the runtime writes its files (its local database among them). */
    public static void setWritablePath(String path) {
        synchronized (LOCK) {
            writablePath = path;
        }
    }
}

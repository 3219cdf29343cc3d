package jp.kelo.mox;

/** The host's main class: the natives for visibility, content paths and the cut-scene. */
public final class Mox {
    private static final Object LOCK = new Object();
    private static int showServerlistCount;

    private Mox() {}

    /** Called by the runtime when the start-up cut-scene hands control back to the host. */
    public static void showServerlist() {
        synchronized (LOCK) {
            ++showServerlistCount;
        }
    }

    public static int showServerlistCount() {
        synchronized (LOCK) {
            return showServerlistCount;
        }
    }

    public static void reset() {
        synchronized (LOCK) {
            showServerlistCount = 0;
        }
    }

    /** 1 shows the native layer, any other value hides it. */
    public static native void showGL(int value);

    public static native void setContentPath(String contentPath, String staticContentUrl);

    public static native void purgeCachedData();

    public static native void startGameCG();
}

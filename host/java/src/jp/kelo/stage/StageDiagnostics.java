package jp.kelo.stage;

/** Probes of the runtime's platform layer for the tests of this host. */
public final class StageDiagnostics {
    private StageDiagnostics() {}

    /** Returns text after a round trip through the runtime's UTF-8 strings. */
    public static native String echo(String text);

    /**
     * Starts a native thread that the VM never saw, which calls PlatformBridge.callCallback
     * with json through the runtime's host-call seam; returns after that thread ended.
     */
    public static native void callCallbackFromNewThread(String json);

    /** As callCallbackFromNewThread, with every text called in order from one new thread. */
    public static native void callCallbacksFromOneNewThread(String[] texts);

    /** Calls PlatformBridge.callCallback once per text, each from its own new native thread,
     * all at the same time; returns after every thread ended. */
    public static native void callCallbacksConcurrently(String[] texts);

    /** A static String method through the host-call seam, on the calling thread. */
    public static native String callHostString(String className, String method,
            String signature, String[] args);

    /** A static void method through the host-call seam, on the calling thread. */
    public static native void callHostVoid(String className, String method, String signature,
            String[] args);

    /** Creates the headless GL surface, current on the calling thread. */
    public static native boolean createSurface(int width, int height);

    /** Destroys and re-creates the GL context of that surface (a context loss). */
    public static native boolean loseContext();

    /** Steps the host clock. */
    public static native void advanceClock(double seconds);

    /** Starts (or restarts, emptying it) keeping every runtime log line from now on. */
    public static native void startLogCapture();

    /** The lines kept since startLogCapture, in order, as "D/tag: text". */
    public static native String[] capturedLog();
}

package jp.kelo.cproxy;

/** Control of the runtime's local caching HTTP proxy. */
public final class CProxyManager {
    private CProxyManager() {}

    /**
     * Configures the proxy; a null string keeps that setting's default. assetManager stands for
     * the application package: on this host a String naming the directory that holds the
     * packaged assets, or null when there are none.
     */
    public static native void nativeInitialize(String documentsAbsDir, String cachesAbsDir,
            String wwwAbsDir, String embeddedBaseURL, boolean localOnly, String baseURL,
            String cdnURL, String userPassword, String precacheBaseURL, String reservedSetting,
            Object assetManager);

    /**
     * The two listening ports that the following nativeInitialize calls configure: each 1 to
     * 65535, or 0 for a free port that the system picks at nativeStart (nativeGetBoundPort
     * tells which). 26284 and 56453, the ports the game's pages address, until set; a second
     * proxy in one process tree, or a test, takes others. A port out of range fails the start.
     */
    public static native void nativeSetPorts(int port, int secondPort);

    /**
     * The port the running proxy listens on for the first (index 0) or the second (index 1)
     * setting: the chosen one where it was 0. 0 while stopped, and for any other index.
     */
    public static native int nativeGetBoundPort(int index);

    public static native void nativeShutdown();

    public static native void nativeStart();

    public static native void nativeStop();

    public static native boolean nativeIsRunning();

    public static native int nativeGetProcessingRequestCount();
}

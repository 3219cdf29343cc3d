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

    public static native void nativeShutdown();

    public static native void nativeStart();

    public static native void nativeStop();

    public static native boolean nativeIsRunning();

    public static native int nativeGetProcessingRequestCount();
}

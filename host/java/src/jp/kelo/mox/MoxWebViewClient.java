package jp.kelo.mox;

/** The web view client's natives: script commands, cached paths and proxy progress. */
public final class MoxWebViewClient {
    private MoxWebViewClient() {}

    /** Runs one command text "name{json}"; returns the synchronous reply (never null). */
    public static native String callFromJavaScript(String command);

    public static native String getCachedFilePath(String nameOrUrl);

    public static native boolean getUpdatedCProxyCache();

    public static native void setUpdatedCProxyCache(boolean updated);

    public static native int getCProxyDownloadTotal();

    public static native int getCProxyDownloadDone();

    public static native void updateCProxyDownload(int total, int done);
}

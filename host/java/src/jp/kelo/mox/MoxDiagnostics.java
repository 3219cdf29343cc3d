package jp.kelo.mox;

/**
 * Read-outs of runtime state for tests and developer tools: the world's visibility, the memory
 * figures the host reported, whether music plays and a layer is loaded, and the proxy's
 * download progress callback called directly.
 */
public final class MoxDiagnostics {
    private MoxDiagnostics() {}

    /** Whether the world scene exists (after the first nativeInit). */
    public static native boolean worldExists();

    /** Whether the world exists and its engine node is visible. */
    public static native boolean isWorldVisible();

    /** The recorded native heap, Java heap and their sum, as the runtime keeps them. */
    public static native int[] memoryFigures();

    /** Calls the progress callback that the proxy installs into its HTTP client. */
    public static native int downloadProgress(double total, double now);

    /** Whether the sound engine is playing background music. */
    public static native boolean isMusicPlaying();

    /**
     * Where the engine finds content files by relative path (the packaged assets on a device;
     * the current directory until set).
     */
    public static native void setResourceRoot(String path);

    /** Whether an animation layer of that name is loaded. */
    public static native boolean isLayerLoaded(String layer);
}

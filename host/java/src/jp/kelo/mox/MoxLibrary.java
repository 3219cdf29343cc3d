package jp.kelo.mox;

/** Loads the runtime library (libmox.so from java.library.path) once per process. */
public final class MoxLibrary {
    private static boolean loaded;

    private MoxLibrary() {}

    public static synchronized void load() {
        if (!loaded) {
            System.loadLibrary("mox");
            loaded = true;
        }
    }
}

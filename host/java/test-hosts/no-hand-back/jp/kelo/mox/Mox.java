package jp.kelo.mox;

/**
 * A host main class without "showServerlist", as a host that hands nothing back after the
 * start-up cut-scene has it. Put before the host classes on a JVM's class path, it stands in
 * for the host's own main class; it declares only the native that starts the cut-scene.
 */
public final class Mox {
    private Mox() {}

    public static native void startGameCG();
}

package jp.kelo.stage;

/** The engine's GL surface view: asks the runtime whether it wants a touch. */
public final class StageSurfaceView {
    private StageSurfaceView() {}

    /** x, y in view pixels, origin top-left. */
    public static native boolean hitTest(float x, float y);
}

package jp.kelo.stage;

/** The engine's renderer: surface creation, frames, lifecycle and touches. */
public final class StageRenderer {
    private StageRenderer() {}

    /** Called each time the GL surface is created; disableBatch switches off sprite batching. */
    public static native void nativeInit(int width, int height, boolean disableBatch);

    public static native void setSystemInfo(long nativeHeap, long javaHeap);

    public static native void nativeRender();

    public static native void nativeOnPause();

    public static native void nativeOnResume();

    public static native void nativeTouchesBegin(int id, float x, float y);

    public static native void nativeTouchesMove(int[] ids, float[] xs, float[] ys);

    public static native void nativeTouchesEnd(int id, float x, float y);

    public static native void nativeTouchesCancel(int[] ids, float[] xs, float[] ys);
}

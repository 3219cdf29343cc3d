package jp.kelo.mox;

import static org.junit.Assert.assertTrue;

import jp.kelo.stage.StageDiagnostics;
import jp.kelo.stage.StageRenderer;

/**
 * The host's part in the tests that draw frames through the real natives: the runtime library
 * loaded, a headless surface of a given size in pixels with the native layer started on it, and
 * frames drawn one at a time by the host clock, stepped 1/60 s before each. Called from the
 * test's thread, which is the GL thread.
 */
public abstract class StageFixture {
    protected static final double FRAME = 1.0 / 60.0;

    /** Loads the library, makes a width by height surface and starts the native layer on it. */
    protected static void startStage(int width, int height) {
        MoxLibrary.load();
        assertTrue(StageDiagnostics.createSurface(width, height));
        StageRenderer.nativeInit(width, height, false);
    }

    /** Draws count frames (0 or more), each after stepping the host clock by one frame. */
    protected static void renderFrames(int count) {
        for (int i = 0; i < count; ++i) {
            StageDiagnostics.advanceClock(FRAME);
            StageRenderer.nativeRender();
        }
    }
}

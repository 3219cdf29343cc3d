package jp.kelo.mox;

import static org.junit.Assert.assertFalse;

import jp.kelo.stage.StageDiagnostics;
import jp.kelo.stage.StageRenderer;
import jp.kelo.stage.StageSurfaceView;
import org.junit.Test;

/** The host may ask for a hit test before the native layer ever drew a frame. */
public class HitTestBeforeFirstFrameTest {
    @Test
    public void hitTestBeforeTheFirstFrameIsFalse() {
        MoxLibrary.load();
        // Before the surface exists at all, and after it started but before the first frame.
        assertFalse(StageSurfaceView.hitTest(10f, 10f));
        StageDiagnostics.createSurface(640, 960);
        StageRenderer.nativeInit(640, 960, false);
        assertFalse(StageSurfaceView.hitTest(0f, 0f));
        assertFalse(StageSurfaceView.hitTest(320f, 480f));
    }
}

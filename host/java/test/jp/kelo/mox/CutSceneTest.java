package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.util.Arrays;
import jp.kelo.stage.StageDiagnostics;
import org.junit.Test;

/**
 * The start-up cut-scene started through the host's native: the host is called back once,
 * after the 320th frame, with the music stopped, and the layer stays loaded; a second start
 * plays it again.
 */
public class CutSceneTest extends CutSceneFixture {
    /** Renders frames until the host is called back, at most limit; returns how many ran. */
    private static int framesUntilHandBack(int limit) {
        int frames = 0;
        while (frames < limit && Mox.showServerlistCount() == 0) {
            renderFrames(1);
            ++frames;
        }
        return frames;
    }

    @Test
    public void theOpeningPlaysWithItsMusicAndHandsBackOnceAfterItsLastFrame() {
        for (int start = 1; start <= 2; ++start) {
            String run = "start " + start;
            Mox.reset();
            StageDiagnostics.startLogCapture();
            Mox.startGameCG();
            assertTrue(run, Arrays.asList(StageDiagnostics.capturedLog())
                    .contains("D/main: Java_jp_kelo_mox_Mox_startGameCG"));
            assertTrue(run, MoxDiagnostics.isLayerLoaded("openingLayer"));
            assertTrue(run, MoxDiagnostics.isMusicPlaying());
            // Frames 0 to 320 are shown: the 321st frame ends the play.
            renderFrames(320);
            assertEquals(run, 0, Mox.showServerlistCount());
            assertTrue(run, MoxDiagnostics.isMusicPlaying());
            assertEquals(run, 1, framesUntilHandBack(10));
            assertEquals(run, 1, Mox.showServerlistCount());
            assertFalse(run, MoxDiagnostics.isMusicPlaying());
            renderFrames(60);
            assertEquals(run, 1, Mox.showServerlistCount());
            assertTrue(run, MoxDiagnostics.isLayerLoaded("openingLayer"));
        }
    }
}

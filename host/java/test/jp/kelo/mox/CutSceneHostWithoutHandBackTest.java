package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import jp.kelo.stage.StageDiagnostics;
import org.junit.Test;

/**
 * The start-up cut-scene in a host whose main class has no "showServerlist" (the class path of
 * this test puts such a class before the host's own): at the end of the opening the music stops
 * and nothing else happens. No Java exception is left pending (it would be thrown out of the
 * native frame call here, and -Xcheck:jni would report it), and the host goes on drawing frames
 * and can start the opening again.
 */
public class CutSceneHostWithoutHandBackTest extends CutSceneFixture {
    private static final String SKIPPED =
            "D/platform: platform::HostCalls: no method jp/kelo/mox/Mox.showServerlist()V";

    private static boolean hostHasHandBack() {
        for (Method method : Mox.class.getMethods()) {
            if (method.getName().equals("showServerlist")) {
                return true;
            }
        }
        return false;
    }

    /**
     * The captured lines of the host-call seam: a skipped method, a call skipped because an
     * exception was pending, an exception that a call threw.
     */
    private static List<String> hostCallLog() {
        List<String> lines = new ArrayList<>();
        for (String line : StageDiagnostics.capturedLog()) {
            if (line.contains("platform::HostCalls")) {
                lines.add(line);
            }
        }
        return lines;
    }

    @Test
    public void theMusicStopsAtTheEndAndNothingElseHappens() {
        assertFalse("the host's own main class is on the class path first", hostHasHandBack());
        PlatformBridge.reset();
        for (int start = 1; start <= 2; ++start) {
            String run = "start " + start;
            StageDiagnostics.startLogCapture();
            Mox.startGameCG();
            assertTrue(run, MoxDiagnostics.isMusicPlaying());
            renderFrames(320);
            assertTrue(run, MoxDiagnostics.isMusicPlaying());
            renderFrames(1);
            assertFalse(run, MoxDiagnostics.isMusicPlaying());
            renderFrames(60);
            assertTrue(run, MoxDiagnostics.isLayerLoaded("openingLayer"));
            assertEquals(run, Arrays.asList(SKIPPED), hostCallLog());
        }
        assertEquals(Collections.emptyList(), PlatformBridge.callbackUrls());
    }
}

package jp.kelo.stage;

import static org.junit.Assert.assertTrue;

import jp.kelo.mox.MoxLibrary;
import org.junit.BeforeClass;
import org.junit.Test;

/** The headless GL surface that stands for the host's GL view, driven from the JVM. */
public class HeadlessSurfaceTest {
    @BeforeClass
    public static void loadRuntime() {
        MoxLibrary.load();
    }

    @Test
    public void surfaceIsCreatedAndSurvivesAContextLoss() {
        assertTrue(StageDiagnostics.createSurface(64, 96));
        assertTrue(StageDiagnostics.loseContext());
        // A second surface replaces the first one.
        assertTrue(StageDiagnostics.createSurface(32, 48));
        StageDiagnostics.advanceClock(1.0 / 60.0);
    }
}

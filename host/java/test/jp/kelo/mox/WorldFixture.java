package jp.kelo.mox;

import static org.junit.Assert.assertTrue;

import org.junit.BeforeClass;

/**
 * The set-up of the tests that drive the world through the natives: a 640 by 960 surface
 * (view pixels are twice the 320 by 480 design units) with the native layer started on it once
 * for the test class, and the world made by that start.
 */
public abstract class WorldFixture extends StageFixture {
    @BeforeClass
    public static void startWorld() {
        startStage(640, 960);
        assertTrue(MoxDiagnostics.worldExists());
    }
}

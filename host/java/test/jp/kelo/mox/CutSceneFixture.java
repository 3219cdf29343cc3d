package jp.kelo.mox;

import static org.junit.Assert.assertTrue;

import java.io.File;
import org.junit.BeforeClass;

/**
 * The set-up of the cut-scene tests: the opening project and a short "bgm_009" are fixtures
 * made at build time under "cutscene/" in the current directory, which becomes the content
 * root; a 320 by 480 surface is drawn by the host clock stepped one frame at a time. The opening
 * plays frames 0 to 320 of its tag, one a host frame.
 */
public abstract class CutSceneFixture extends StageFixture {
    @BeforeClass
    public static void startRuntime() {
        MoxLibrary.load();
        assertTrue(new File("cutscene/Content/lang/ab/cut_in/opening/opening.json").isFile());
        MoxDiagnostics.setResourceRoot(new File("cutscene").getAbsolutePath());
        startStage(320, 480);
    }
}

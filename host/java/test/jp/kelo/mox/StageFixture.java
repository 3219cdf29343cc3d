package jp.kelo.mox;

import static org.junit.Assert.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import jp.kelo.stage.StageDiagnostics;
import jp.kelo.stage.StageRenderer;
import org.junit.ClassRule;

/**
 * The host's part in the tests that draw frames through the real natives: the runtime library
 * loaded, a headless surface of a given size in pixels with the native layer started on it, and
 * frames drawn one at a time by the host clock, stepped 1/60 s before each. Called from the
 * test's thread, which is the GL thread.
 */
public abstract class StageFixture {
    protected static final double FRAME = 1.0 / 60.0;

    /** The folders of writeProject, removed when the test class ends, passed or not. */
    @ClassRule
    public static final ContentFolder projects = new ContentFolder();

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

    /**
     * Writes json (UTF-8) as name into a new folder, named from prefix, below the working
     * directory, where the host resolves the page's content paths; returns the file's path,
     * relative to the working directory. deleteProject removes both again; what a failed test
     * leaves goes when its class ends.
     */
    protected static Path writeProject(String prefix, String name, String json)
            throws IOException {
        Path project = projects.newFolder(prefix).resolve(name);
        Files.write(project, json.getBytes(StandardCharsets.UTF_8));
        return project;
    }

    /** Deletes a file written by writeProject and its folder. */
    protected static void deleteProject(Path project) throws IOException {
        Files.delete(project);
        Files.delete(project.getParent());
    }
}

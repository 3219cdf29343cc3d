package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.io.IOException;
import java.nio.file.Path;
import jp.kelo.stage.StageRenderer;
import jp.kelo.stage.StageSurfaceView;
import org.junit.Test;

/**
 * Two fingers spread apart through the engine's touch natives zoom a scroll view that the page
 * made with setDragEnable: the area that catches touches, as the host's hit test sees it,
 * grows about the viewport's centre.
 */
public class PinchZoomTest extends WorldFixture {
    @Test
    public void twoFingerSpreadZoomsTheContent() throws IOException {
        // A 240 x 200 view at (40, 60) design units (view pixels × 0.5).
        Path project = writeProject("mox-pinch", "view.json",
                "{\"ver\": 1.0, \"fps\": 60, \"tag\": {\"t\": [0, 10, 0]},"
                + " \"tree\": [{\"name\": \"window\", \"type\": \"null\", \"attrs\": {\"visible\": true,"
                + " \"frame\": [40, 60, 0, 0], \"scale\": [1, 1]}, \"children\": [{\"name\": \"content\","
                + " \"type\": \"null\", \"attrs\": {\"visible\": true, \"frame\": [0, 0, 0, 0],"
                + " \"scale\": [1, 1]}}]}]}");
        MoxWebViewClient.callFromJavaScript("setIsEnableTouchEvent{\"isEnable\": true}");
        assertEquals("C:view.json", MoxWebViewClient.callFromJavaScript("processAnimation{\"stream\": ["
                + "{\"exec\": \"createLayer\", \"abproj\": \"/" + project + "\", \"layer\": \"main\"},"
                + "{\"exec\": \"addTouchRect\", \"layer\": \"main\", \"node\": \"content\","
                + " \"rect\": [0, 0, 240, 200], \"isHitTestEnable\": true},"
                + "{\"exec\": \"setDragEnable\", \"layer\": \"main\", \"node\": \"content\","
                + " \"isEnable\": true, \"viewport\": [240, 200], \"contentSize\": [240, 200],"
                + " \"isEnablePinch\": true}]}"));
        renderFrames(3);
        // View pixels: the content covers x 80..560, y 120..520.
        assertTrue(StageSurfaceView.hitTest(100, 320));
        assertFalse(StageSurfaceView.hitTest(40, 320));
        assertFalse(StageSurfaceView.hitTest(320, 80));

        // Fingers 160 pixels apart, spread to 240 and then 320: ratio 2, the largest zoom.
        StageRenderer.nativeTouchesBegin(0, 240, 320);
        StageRenderer.nativeTouchesBegin(1, 400, 320);
        renderFrames(1);
        StageRenderer.nativeTouchesMove(new int[] {0, 1}, new float[] {200, 440}, new float[] {320, 320});
        renderFrames(1);
        StageRenderer.nativeTouchesMove(new int[] {0, 1}, new float[] {160, 480}, new float[] {320, 320});
        renderFrames(60);
        StageRenderer.nativeTouchesEnd(1, 480, 320);
        StageRenderer.nativeTouchesEnd(0, 160, 320);
        renderFrames(2);

        // Doubled about the viewport's centre (320, 320): x −160..800, y −80..720.
        assertTrue(StageSurfaceView.hitTest(40, 320));
        assertTrue(StageSurfaceView.hitTest(320, 80));
        assertTrue(StageSurfaceView.hitTest(620, 700));
        assertFalse(StageSurfaceView.hitTest(320, 740));

        assertEquals("D:*", MoxWebViewClient.callFromJavaScript(
                "processAnimation{\"stream\": [{\"exec\": \"destroyLayer\", \"layer\": \"*\"}]}"));
        deleteProject(project);
    }
}

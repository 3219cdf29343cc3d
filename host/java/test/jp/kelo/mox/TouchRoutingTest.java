package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import jp.kelo.stage.StageRenderer;
import jp.kelo.stage.StageSurfaceView;
import org.junit.Test;

/**
 * Touches delivered through the engine's touch natives to a layer of the example project: the
 * page's callbacks for the touch actions arrive with their touch data, and the host's hit test,
 * asked from another Java thread while frames are drawn, agrees with the rectangle that
 * catches touches.
 */
public class TouchRoutingTest extends WorldFixture {
    private static String stream(String steps) {
        return MoxWebViewClient.callFromJavaScript("processAnimation{\"stream\": [" + steps + "]}");
    }

    @Test
    public void touchesRaiseTheCallbacksAndHitTestsAgreeWithTheSnapshot() throws Exception {
        // The test runs in the example project's folder, where its images are.
        PlatformBridge.reset();
        MoxWebViewClient.callFromJavaScript("setIsEnableTouchEvent{\"isEnable\":true}");
        assertEquals("C:layer.json", stream(
                "{\"exec\": \"createLayer\", \"abproj\": \"/layer.json\", \"layer\": \"main\"},"
                // The box sits at (200, 90) design units, 80 × 80.
                + "{\"exec\": \"addTouchRect\", \"layer\": \"main\", \"node\": \"box\","
                + " \"rect\": [0, 0, 80, 80], \"name\": \"boxArea\", \"isHitTestEnable\": true},"
                + "{\"exec\": \"addCallback\", \"callback\": 1, \"event\": \"action_touch_began\"},"
                + "{\"exec\": \"addCallback\", \"callback\": 2, \"event\": \"action_touch_ended\","
                + " \"node\": \"box\"},"
                + "{\"exec\": \"addCallback\", \"callback\": 3, \"event\": \"action_touch_click\","
                + " \"layer\": \"main\"}"));
        renderFrames(2);

        // Design (240, 130), the box's middle, is (480, 260) view pixels.
        StageRenderer.nativeTouchesBegin(0, 480f, 260f);
        StageRenderer.nativeTouchesEnd(0, 480f, 260f);
        // A touch on no node reaches the page as the screen's.
        StageRenderer.nativeTouchesBegin(0, 20f, 20f);
        StageRenderer.nativeTouchesEnd(0, 20f, 20f);
        List<String> urls = PlatformBridge.callbackUrls();
        assertEquals(urls.toString(), 4, urls.size());
        String data = "\"touch\":\"boxArea\",\"beganSX\":240,\"beganSY\":130,\"screenX\":240,"
                + "\"screenY\":130,\"screen\":[240,130],\"localX\":40,\"localY\":40,"
                + "\"local\":[40,40]";
        assertTrue(urls.get(0), urls.get(0).startsWith("javascript:$.nativefn.callCallback(1, "
                + "{\"id\":1,\"layer\":\"main\",\"node\":\"box\",\"tag\":\"\",\"action\":"
                + "[{\"actionName\":\"action_touch_began\"}]"));
        assertTrue(urls.get(0), urls.get(0).contains(data));
        assertTrue(urls.get(1), urls.get(1).startsWith("javascript:$.nativefn.callCallback(2, "));
        assertTrue(urls.get(1), urls.get(1).contains(
                "\"posOnDragNode\":[40,40],\"isLongTap\":false," + data));
        assertTrue(urls.get(2), urls.get(2).startsWith("javascript:$.nativefn.callCallback(3, "));
        assertTrue(urls.get(3), urls.get(3).startsWith("javascript:$.nativefn.callCallback(1, "
                + "{\"id\":1,\"layer\":\"ABScreen\",\"node\":\"ABScreen\""));
        assertTrue(urls.get(3), urls.get(3).contains(
                "\"screenX\":10,\"screenY\":10,\"screen\":[10,10],\"localX\":10,\"localY\":10"));

        // The host's UI thread asks while the GL thread keeps drawing and rebuilding the
        // snapshot: inside the box (its left and top edges included) yes, on its right and
        // bottom edges and elsewhere no.
        final float[][] probes = {{480f, 260f, 1}, {400f, 180f, 1}, {559f, 339f, 1},
            {560f, 260f, 0}, {480f, 340f, 0}, {20f, 20f, 0}, {399f, 260f, 0}};
        final AtomicInteger asked = new AtomicInteger();
        final AtomicReference<String> wrong = new AtomicReference<>();
        Thread ui = new Thread(() -> {
            for (int round = 0; round < 2000 && wrong.get() == null; ++round) {
                for (float[] p : probes) {
                    boolean expected = p[2] == 1;
                    if (StageSurfaceView.hitTest(p[0], p[1]) != expected) {
                        wrong.set("hitTest(" + p[0] + ", " + p[1] + ") != " + expected);
                    }
                    asked.incrementAndGet();
                }
            }
        }, "ui");
        ui.start();
        while (ui.isAlive()) {
            renderFrames(1);
        }
        ui.join();
        assertEquals(null, wrong.get());
        assertEquals(2000 * probes.length, asked.get());

        MoxWebViewClient.callFromJavaScript("setIsEnableTouchEvent{\"isEnable\":false}");
        stream("{\"exec\": \"removeCallback\", \"callback\": 1},"
                + "{\"exec\": \"removeCallback\", \"callback\": 2},"
                + "{\"exec\": \"removeCallback\", \"callback\": 3},"
                + "{\"exec\": \"destroyLayer\", \"layer\": \"*\"}");
    }
}

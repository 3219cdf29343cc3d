package jp.kelo.mox;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.util.Arrays;
import java.util.Collections;
import jp.kelo.stage.StageDiagnostics;
import jp.kelo.stage.StageRenderer;
import org.junit.Before;
import org.junit.Test;

/** The host's entry points driven through the real natives, as the Android host calls them. */
public class HostEntryTest extends WorldFixture {
    @Before
    public void forgetCallbacks() {
        PlatformBridge.reset();
    }

    @Test
    public void testCallbackDeliversTheExactUrl() {
        assertEquals("", MoxWebViewClient.callFromJavaScript("testCallback{\"callback\":5}"));
        assertEquals(Collections.singletonList("javascript:$.nativefn.callCallback(5, {foo: 42})"),
                PlatformBridge.callbackUrls());
    }

    @Test
    public void frameRateAtASteadySixtyFramesPerSecond() {
        renderFrames(10);
        MoxWebViewClient.callFromJavaScript("getFrameRate{\"callback\":7}");
        assertEquals(Collections.singletonList("javascript:$.nativefn.callCallback(7, {\"fps\":60})"),
                PlatformBridge.callbackUrls());
    }

    @Test
    public void malformedCommandTextDoesNothing() {
        String[] texts = {
            "testCallback",                 // no parameters at all
            "testCallback{",                // unterminated object
            "testCallback{\"callback\":}",  // bad JSON
            "testCallback{callback:5}",     // unquoted key
            "",
        };
        for (String text : texts) {
            assertEquals(text, "", MoxWebViewClient.callFromJavaScript(text));
        }
        assertEquals(Collections.emptyList(), PlatformBridge.callbackUrls());
    }

    @Test
    public void nonAsciiCommandTextReachesTheDispatcher() {
        // The parameters are parsed as UTF-8: a 4-byte character in a string value must not
        // break the JSON.
        MoxWebViewClient.callFromJavaScript("testCallback{\"note\":\"🎮 東京\",\"callback\":3}");
        assertEquals(Collections.singletonList("javascript:$.nativefn.callCallback(3, {foo: 42})"),
                PlatformBridge.callbackUrls());
    }

    @Test
    public void downloadProgressKeepsDoneWhenANegativeValueIsReported() {
        MoxWebViewClient.updateCProxyDownload(100, 40);
        MoxWebViewClient.updateCProxyDownload(500, -1);
        assertEquals(500, MoxWebViewClient.getCProxyDownloadTotal());
        assertEquals(40, MoxWebViewClient.getCProxyDownloadDone());
    }

    @Test
    public void progressCallbackAbortsOnlyPastAPositiveTotal() {
        assertEquals(-1, MoxDiagnostics.downloadProgress(100, 101));
        assertEquals(0, MoxDiagnostics.downloadProgress(100, 100));
        assertEquals(100, MoxWebViewClient.getCProxyDownloadTotal());
        assertEquals(100, MoxWebViewClient.getCProxyDownloadDone());
        // An unknown total (0) never aborts.
        assertEquals(0, MoxDiagnostics.downloadProgress(0, 5000));
        assertEquals(5000, MoxWebViewClient.getCProxyDownloadDone());
    }

    @Test
    public void cacheUpdatedFlagIsWrittenAndRead() {
        MoxWebViewClient.setUpdatedCProxyCache(true);
        assertTrue(MoxWebViewClient.getUpdatedCProxyCache());
        MoxWebViewClient.setUpdatedCProxyCache(false);
        assertFalse(MoxWebViewClient.getUpdatedCProxyCache());
    }

    @Test
    public void onlyShowGlOneShowsTheWorld() {
        int[][] cases = {{1, 1}, {2, 0}, {1, 1}, {0, 0}, {-1, 0}, {1, 1}};
        for (int[] c : cases) {
            Mox.showGL(c[0]);
            renderFrames(1);
            assertEquals("showGL(" + c[0] + ")", c[1] == 1, MoxDiagnostics.isWorldVisible());
        }
    }

    @Test
    public void systemInfoKeepsTheLowThirtyTwoBitsAndTheirSum() {
        StageRenderer.setSystemInfo(0x1_0000_0005L, 0x2_0000_0007L);
        assertArrayEquals(new int[] {5, 7, 12}, MoxDiagnostics.memoryFigures());
        // The sum wraps in 32 bits.
        StageRenderer.setSystemInfo(0x7fff_ffffL, 1L);
        assertArrayEquals(new int[] {0x7fff_ffff, 1, Integer.MIN_VALUE}, MoxDiagnostics.memoryFigures());
    }

    private static String frameRateReply() {
        PlatformBridge.reset();
        MoxWebViewClient.callFromJavaScript("getFrameRate{\"callback\":1}");
        return PlatformBridge.callbackUrls().get(0);
    }

    @Test
    public void pauseStopsTheFrameLoopAndResumeRestartsItWithoutALongFrame() {
        String sixty = "javascript:$.nativefn.callCallback(1, {\"fps\":60})";
        renderFrames(3);
        StageRenderer.nativeOnPause();
        try {
            // Frames at 30 per second while paused would be measured if the loop still ran.
            for (int i = 0; i < 3; ++i) {
                StageDiagnostics.advanceClock(2 * FRAME);
                StageRenderer.nativeRender();
            }
            assertEquals(sixty, frameRateReply());
            StageDiagnostics.advanceClock(10.0);
        } finally {
            StageRenderer.nativeOnResume();
        }
        // The ten seconds away do not reach the game as one long frame.
        StageRenderer.nativeRender();
        assertEquals(sixty, frameRateReply());
    }

    @Test
    public void touchSetsReachTheRuntimeThroughTheEngineNatives() {
        renderFrames(1);
        StageRenderer.nativeTouchesBegin(0, 100f, 200f);
        StageRenderer.nativeTouchesMove(new int[] {0, 1}, new float[] {110f, 300f},
                new float[] {210f, 400f});
        // Arrays of unequal length are cut to the shortest; null arrays deliver nothing.
        StageRenderer.nativeTouchesMove(new int[] {0, 1}, new float[] {120f}, new float[] {220f, 5f});
        StageRenderer.nativeTouchesCancel(null, null, null);
        StageRenderer.nativeTouchesCancel(new int[0], new float[0], new float[0]);
        StageRenderer.nativeTouchesEnd(0, 120f, 220f);
        renderFrames(1);
        MoxWebViewClient.callFromJavaScript("testCallback{\"callback\":2}");
        assertEquals(Collections.singletonList("javascript:$.nativefn.callCallback(2, {foo: 42})"),
                PlatformBridge.callbackUrls());
    }

    @Test
    public void entriesOfPartsStillMissingAnswerNothingAndKeepTheRuntimeWorking() {
        assertEquals("", MoxWebViewClient.getCachedFilePath("http://example.com/a.png"));
        assertEquals("", MoxWebViewClient.getCachedFilePath(null));
        Mox.setContentPath("/data/content", "http://example.com/static/");
        Mox.setContentPath(null, null);
        Mox.purgeCachedData();
        Mox.startGameCG();
        renderFrames(1);
        MoxWebViewClient.callFromJavaScript("testCallback{\"callback\":4}");
        assertEquals(Collections.singletonList("javascript:$.nativefn.callCallback(4, {foo: 42})"),
                PlatformBridge.callbackUrls());
    }

    @Test
    public void aReCreatedContextKeepsTheWorld() {
        renderFrames(2);
        assertTrue(StageDiagnostics.loseContext());
        StageRenderer.nativeInit(640, 960, false);
        renderFrames(2);
        assertTrue(MoxDiagnostics.worldExists());
        MoxWebViewClient.callFromJavaScript("testCallback{\"callback\":1}");
        assertEquals(Arrays.asList("javascript:$.nativefn.callCallback(1, {foo: 42})"),
                PlatformBridge.callbackUrls());
    }
}

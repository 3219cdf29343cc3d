package jp.kelo.mox;

import static org.junit.Assert.assertEquals;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import jp.kelo.stage.StageSound;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The page's audio commands through the real natives: command texts in, callback URLs out,
 * and the sound engine's calls to its Java side. The music "jtone" is a fixture made in the
 * current directory at build time ("bgm_ogg/jtone.ogg").
 */
public class AudioCommandsTest extends StageFixture {
    @BeforeClass
    public static void startRuntime() {
        startStage(64, 96);
    }

    @Before
    public void forget() {
        MoxWebViewClient.callFromJavaScript("stopMusic{}");
        MoxWebViewClient.callFromJavaScript("setEffectsVolume{\"volume\":1}");
        PlatformBridge.reset();
        StageSound.reset();
    }

    private static String url(int id, String json) {
        return "javascript:$.nativefn.callCallback(" + id + ", " + json + ")";
    }

    private static List<String> send(String... commands) {
        PlatformBridge.reset();
        for (String command : commands) {
            MoxWebViewClient.callFromJavaScript(command);
        }
        return PlatformBridge.callbackUrls();
    }

    @Test
    public void callbackTexts() {
        Object[][] rows = {
            {new String[] {"setBackgroundMusicVolume{\"volume\":1.7}",
                           "getBackgroundMusicVolume{\"callback\":3}"},
             Collections.singletonList(url(3, "{\"volume\":1.00}"))},
            {new String[] {"setEffectsVolume{\"volume\":0.3}", "getEffectsVolume{\"callback\":4}"},
             Collections.singletonList(url(4, "{\"volume\":0.30}"))},
            {new String[] {"setEffectsVolume{\"volume\":0.3}", "playEffect{\"file\":\"none\"}",
                           "getEffectsVolume{\"callback\":4}"},
             Collections.singletonList(url(4, "{\"volume\":0.50}"))},
            {new String[] {"playMusic{\"file\":\"jtone\",\"callback\":5}"},
             Collections.singletonList(url(5, "{\"isFileExist\": true}"))},
            {new String[] {"playMusic{\"file\":\"missing\",\"callback\":6}"},
             Collections.singletonList(url(6, "{\"isFileExist\": false}"))},
            {new String[] {"playMusic{\"callback\":7}", "playIntroLoop{\"callback\":7}"},
             Collections.emptyList()},
            {new String[] {"playIntroLoop{\"file\":\"jtone\",\"startLoop\":0.5,\"callback\":8}"},
             Collections.singletonList(url(8, "{\"isFileExist\": true}"))},
            {new String[] {"continuousPlayMusic{\"files\":[\"jtone\",\"jtone\"],\"callback\":9}"},
             Collections.singletonList(url(9, "{\"isFileExist\": true}"))},
            {new String[] {"continuousPlayMusic{\"files\":[\"jtone\"],\"callback\":10}"},
             Collections.singletonList(url(10, "{\"isFileExist\": false}"))},
            {new String[] {"continuousPlayMusic{\"files\":[\"jtone\",\"missing\"]}"},
             Collections.singletonList(url(0, "{\"isFileExist\": false}"))},
        };
        for (Object[] row : rows) {
            String[] commands = (String[]) row[0];
            MoxWebViewClient.callFromJavaScript("stopMusic{}");
            MoxWebViewClient.callFromJavaScript("setEffectsVolume{\"volume\":1}");
            assertEquals(Arrays.toString(commands), row[1], send(commands));
        }
    }

    @Test
    public void pauseAndResumeTellTheSoundEnginesJavaSide() {
        send("pause{}", "resume{}");
        assertEquals(Arrays.asList("pauseBackgroundMusicFromWebView",
                "resumeBackgroundMusicFromWebView"), StageSound.calls());
    }
}

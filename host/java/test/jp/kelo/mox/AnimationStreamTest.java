package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Collections;
import org.junit.Test;

/**
 * An animation command stream from the page through the real natives: the synchronous reply
 * names the project of the layer it created, and the callback the stream registered arrives
 * frames later, exactly once, when the tag it played ends, with the JSON text of the action.
 */
public class AnimationStreamTest extends WorldFixture {
    @Test
    public void createAddCallbackAndPlayReplyAndCallBack() throws IOException {
        // Content paths are relative to the working directory, where the host has no resource root.
        Path project = writeProject("mox-stream", "title.json",
                "{\"ver\": 1.0, \"fps\": 60, \"tag\": {\"t\": [0, 10, 0]},"
                + " \"tree\": [{\"name\": \"a\", \"type\": \"null\", \"attrs\": {\"visible\": true,"
                + " \"anime\": {\"posX\": [{\"point\": [0, 0, 10, 100]}]}}}]}");
        PlatformBridge.reset();
        // The page names projects with a leading "/".
        String reply = MoxWebViewClient.callFromJavaScript("processAnimation{\"stream\": ["
                + "{\"exec\": \"createLayer\", \"abproj\": \"/" + project + "\", \"layer\": \"main\"},"
                + "{\"exec\": \"addCallback\", \"callback\": 4, \"event\": \"action_stop\","
                + " \"layer\": \"main\", \"tag\": \"t\"},"
                + "{\"exec\": \"play\", \"layer\": \"main\", \"node\": \"a\", \"tag\": \"t\"}]}");
        assertEquals("C:title.json", reply);
        renderFrames(1);
        assertEquals(Collections.emptyList(), PlatformBridge.callbackUrls());
        // The host's clock is the real one here: frames go on until the tag's end has been
        // reported, for at most a few seconds.
        for (int i = 0; i < 400 && PlatformBridge.callbackUrls().isEmpty(); ++i) {
            try {
                Thread.sleep(5);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            renderFrames(1);
        }
        // Exactly once, as the page's callback function called with the action's JSON object.
        renderFrames(30);
        assertEquals(Collections.singletonList(
                "javascript:$.nativefn.callCallback(4, {\"id\":4,\"layer\":\"main\","
                + "\"node\":\"a\",\"tag\":\"t\","
                + "\"action\":[{\"actionName\":\"action_stop\"}],"
                + "\"trackingId\":\"\",\"param\":\"\" })"),
                PlatformBridge.callbackUrls());
        assertEquals("D:*", MoxWebViewClient.callFromJavaScript(
                "processAnimation{\"stream\": [{\"exec\": \"destroyLayer\", \"layer\": \"*\"}]}"));
        deleteProject(project);
    }
}

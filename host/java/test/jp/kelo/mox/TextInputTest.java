package jp.kelo.mox;

import static org.junit.Assert.assertEquals;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import jp.kelo.stage.StageRenderer;
import jp.kelo.stage.StageTextInput;
import org.junit.AfterClass;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * A text field edited through the host's on-screen keyboard: the page opens the keyboard over a
 * "textEdit" node, the runtime tells the engine's Java side, the keys come back through the
 * text-input natives, and the page hears the field's notifications as callback URLs.
 */
public class TextInputTest extends StageFixture {
    private static Path project;

    @BeforeClass
    public static void startRuntime() throws IOException {
        startStage(640, 960);
        // Taps reach the fields of a shown native layer only.
        Mox.showGL(1);
        // Content paths are relative to the working directory, the resource root here.
        project = writeProject("mox-text-input", "form.json",
                "{\"ver\": 1.0, \"fps\": 60, \"tree\": [{\"name\": \"field\","
                + " \"type\": \"textEdit\", \"attrs\": {\"visible\": true, \"alpha\": 1, \"scale\": [1, 1],"
                + " \"frame\": [20, 40, 280, 40], \"fontSize\": 24, \"url\": \"DejaVu Sans\","
                + " \"placeHolderText\": \"name\"}}]}");
        assertEquals("C:form.json", stream("{\"exec\": \"createLayer\", \"abproj\": \"/" + project
                + "\", \"layer\": \"form\"},"
                + "{\"exec\": \"addCallback\", \"callback\": 2, \"event\": \"action_textbox_end_edit\","
                + " \"layer\": \"form\"},"
                + "{\"exec\": \"addCallback\", \"callback\": 4,"
                + " \"event\": \"action_textbox_text_return\", \"layer\": \"form\"}"));
    }

    @AfterClass
    public static void removeProject() throws IOException {
        stream("{\"exec\": \"destroyLayer\", \"layer\": \"*\"}");
        deleteProject(project);
    }

    @Before
    public void emptyFieldAndForget() {
        stream(onField("setText", ", \"text\": \"\""));
        PlatformBridge.reset();
        StageTextInput.reset();
    }

    private static String stream(String steps) {
        return MoxWebViewClient.callFromJavaScript("processAnimation{\"stream\": [" + steps + "]}");
    }

    private static String onField(String exec, String members) {
        return "{\"exec\": \"" + exec + "\", \"layer\": \"form\", \"node\": \"field\"" + members + "}";
    }

    private static String url(int id, String action, String tail) {
        return "javascript:$.nativefn.callCallback(" + id + ", {\"id\":" + id
                + ",\"layer\":\"form\",\"node\":\"field\",\"tag\":\"\",\"action\":[{\"actionName\":\""
                + action + "\"}],\"trackingId\":\"\",\"param\":\"\" " + tail + "})";
    }

    @Test
    public void keysFromTheOnScreenKeyboardReachThePage() {
        stream(onField("openKeyboard", ", \"text\": \"caf%c3%a9\", \"urlEncoded\": true"));
        assertEquals(Arrays.asList("open:", "text:café"), StageTextInput.calls());
        StageTextInput.nativeDeleteBackward();
        StageTextInput.nativeInsertText("e b");
        StageTextInput.nativeFinishEditing(false);
        List<String> expected = Arrays.asList(
                url(2, "action_textbox_end_edit", ",\"text\":\"cafe%20b\""),
                url(4, "action_textbox_text_return", ",\"text\":\"cafe%20b\""));
        assertEquals(expected, PlatformBridge.callbackUrls());
        assertEquals(Arrays.asList("open:", "text:café", "close"), StageTextInput.calls());
        // The keyboard is closed: later keys reach nothing.
        StageTextInput.nativeInsertText("x");
        StageTextInput.nativeFinishEditing(false);
        assertEquals(expected, PlatformBridge.callbackUrls());
    }

    @Test
    public void aTapOnTheFieldOpensTheKeyboard() {
        renderFrames(1);
        // The field spans view pixels 40..600 across and 80..160 down; a tap below it does
        // nothing.
        StageRenderer.nativeTouchesBegin(0, 200f, 400f);
        StageRenderer.nativeTouchesEnd(0, 200f, 400f);
        assertEquals(Collections.emptyList(), StageTextInput.calls());
        StageRenderer.nativeTouchesBegin(0, 200f, 120f);
        StageRenderer.nativeTouchesEnd(0, 205f, 118f);
        assertEquals(Collections.singletonList("open:"), StageTextInput.calls());
        StageTextInput.nativeInsertText("t");
        StageTextInput.nativeFinishEditing(false);
        assertEquals(Collections.singletonList(url(4, "action_textbox_text_return", ",\"text\":\"t\"")),
                PlatformBridge.callbackUrls().subList(1, 2));
    }

    @Test
    public void cancelEndsTheEditWithoutReturn() {
        stream(onField("openKeyboard", ""));
        StageTextInput.nativeInsertText("no");
        StageTextInput.nativeFinishEditing(true);
        assertEquals(Collections.singletonList(url(2, "action_textbox_end_edit", ",\"text\":\"no\"")),
                PlatformBridge.callbackUrls());
        assertEquals(Arrays.asList("open:", "close"), StageTextInput.calls());
    }

    @Test
    public void thePageClosesTheKeyboard() {
        stream(onField("openKeyboard", ", \"text\": \"ok\""));
        stream(onField("closeKeyboard", ""));
        assertEquals(Arrays.asList(url(2, "action_textbox_end_edit", ",\"text\":\"ok\""),
                             url(4, "action_textbox_text_return", ",\"text\":\"ok\"")),
                PlatformBridge.callbackUrls());
        assertEquals(Arrays.asList("open:", "text:ok", "close"), StageTextInput.calls());
    }
}

package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotSame;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import jp.kelo.stage.StageDiagnostics;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The load hook, Java strings through the runtime, and the runtime's calls into this host. */
public class PlatformSeamTest {
    private static final String BRIDGE = "jp/kelo/mox/PlatformBridge";
    private static final String CALLBACK_SIG = "(Ljava/lang/String;)V";
    private static final String STRING_SIG = "(Ljava/lang/String;)Ljava/lang/String;";

    @Rule
    public TemporaryFolder temp = new TemporaryFolder();

    /** Called through the seam to show that a throwing host method leaves nothing pending. */
    public static String fail(String text) {
        throw new IllegalStateException("thrown for " + text);
    }

    @BeforeClass
    public static void loadRuntime() {
        MoxLibrary.load();
    }

    @Before
    public void resetRecorders() {
        PlatformBridge.reset();
    }

    @Test
    public void loadHookHandsTheVmToTheHostCallSeam() {
        // Without the VM the seam would fall back to the (absent) in-process handler and
        // deliver nothing.
        StageDiagnostics.callHostVoid(BRIDGE, "callCallback", CALLBACK_SIG, new String[] {"hi"});
        assertEquals(Arrays.asList("hi"), PlatformBridge.callbackUrls());
        assertSame(Thread.currentThread(), PlatformBridge.callbacks().get(0).thread);
    }

    @Test
    public void stringsRoundTripThroughUtf8Exactly() {
        String[][] cases = {
            {"ascii", "javascript:$.nativefn.callCallback(1, {})"},
            {"empty", ""},
            {"two- and three-byte characters and an emoji", "Grüße, 東京, 🎮"},
            {"embedded NUL, which modified UTF-8 writes as two bytes", "a\u0000b"},
            {"characters outside the BMP only", "𝄞🎮😀"},
        };
        for (String[] c : cases) {
            assertEquals(c[0], c[1], StageDiagnostics.echo(c[1]));
        }
        // An unpaired surrogate is not text; it comes back as the replacement character.
        assertEquals("x\uFFFDy", StageDiagnostics.echo("x\uD83Cy"));
        assertEquals("", StageDiagnostics.echo(null));
    }

    @Test
    public void callFromANewNativeThreadReachesCallbackWithTheExactText() throws Exception {
        String json = "{\"text\":\"Grüße, 東京, 🎮\",\"n\":-5}";
        StageDiagnostics.callCallbackFromNewThread(json);
        List<PlatformBridge.Callback> received = PlatformBridge.callbacks();
        assertEquals(1, received.size());
        assertEquals(json, received.get(0).url);
        Thread caller = received.get(0).thread;
        assertNotSame(Thread.currentThread(), caller);
        // The native thread was joined; a thread left attached would still count as alive.
        caller.join(5000);
        assertFalse("native thread still attached", caller.isAlive());
    }

    @Test
    public void nativeThreadCallingRepeatedlyIsAttachedOnce() throws Exception {
        String[] texts = {"first", "second", "third"};
        StageDiagnostics.callCallbacksFromOneNewThread(texts);
        List<PlatformBridge.Callback> received = PlatformBridge.callbacks();
        assertEquals(Arrays.asList(texts), PlatformBridge.callbackUrls());
        // One attachment means one java.lang.Thread for all three calls.
        assertSame(received.get(0).thread, received.get(1).thread);
        assertSame(received.get(0).thread, received.get(2).thread);
        received.get(0).thread.join(5000);
        assertFalse(received.get(0).thread.isAlive());
    }

    @Test
    public void manyNativeThreadsCallingAtOnceAreEachAttachedAndDetached() throws Exception {
        int count = 16;
        String[] texts = new String[count];
        for (int i = 0; i < count; ++i) {
            texts[i] = "call " + i;
        }
        StageDiagnostics.callCallbacksConcurrently(texts);
        List<PlatformBridge.Callback> received = PlatformBridge.callbacks();
        Set<String> urls = new HashSet<>();
        Set<Thread> threads = new HashSet<>();
        for (PlatformBridge.Callback c : received) {
            urls.add(c.url);
            threads.add(c.thread);
        }
        assertEquals(new HashSet<>(Arrays.asList(texts)), urls);
        assertEquals(count, received.size());
        assertEquals(count, threads.size());
        for (Thread t : threads) {
            t.join(5000);
            assertFalse(t.isAlive());
        }
    }

    @Test
    public void missingClassOrMethodIsASilentNoOp() {
        StageDiagnostics.callHostVoid(BRIDGE, "noSuchMethod", CALLBACK_SIG, new String[] {"x"});
        StageDiagnostics.callHostVoid("jp/kelo/mox/NoSuchClass", "callCallback", CALLBACK_SIG,
                new String[] {"x"});
        // Right name, wrong return type: the lookup fails as for a missing method.
        assertEquals("", StageDiagnostics.callHostString(BRIDGE, "callCallback",
                STRING_SIG, new String[] {"x"}));
        assertEquals("", StageDiagnostics.callHostString(BRIDGE, "noSuchMethod", STRING_SIG,
                new String[] {"x"}));
        assertTrue(PlatformBridge.callbacks().isEmpty());
    }

    @Test
    public void callsThatDoNotFitTheirArgumentsAreSkipped() {
        // Two strings for a one-string method, and a non-string parameter type.
        StageDiagnostics.callHostVoid(BRIDGE, "callCallback", CALLBACK_SIG,
                new String[] {"a", "b"});
        StageDiagnostics.callHostVoid(BRIDGE, "callCallback", "(I)V", new String[0]);
        assertTrue(PlatformBridge.callbacks().isEmpty());
    }

    @Test
    public void stringResultComesBackFromTheHost() {
        String key = "セーブ/../slot 1";
        String path = StageDiagnostics.callHostString(BRIDGE, "toRealPath", STRING_SIG,
                new String[] {key});
        assertEquals(new File(PlatformBridge.storageDir(), PlatformBridge.fileNameForKey(key))
                .getAbsolutePath(), path);
        assertEquals(Arrays.asList(key), PlatformBridge.realPathKeys());
        // The key maps to one file directly inside the storage directory.
        assertEquals(PlatformBridge.storageDir().getAbsoluteFile(),
                new File(path).getParentFile());
    }

    @Test
    public void methodsWithoutArgumentsReachTheHost() throws Exception {
        // Not there yet: the host's call makes it.
        File dir = new File(temp.getRoot(), "storage");
        PlatformBridge.setStorageDir(dir);
        Mox.reset();
        StageDiagnostics.callHostVoid(BRIDGE, "createStorageDirIfNeeded", "()V", new String[0]);
        assertEquals(1, PlatformBridge.createStorageDirCount());
        assertTrue(dir.isDirectory());
        File stored = new File(dir, PlatformBridge.fileNameForKey("k"));
        assertTrue(stored.createNewFile());
        StageDiagnostics.callHostVoid(BRIDGE, "storageClear", "()V", null);
        assertEquals(1, PlatformBridge.storageClearCount());
        assertFalse(stored.exists());
        StageDiagnostics.callHostVoid("jp/kelo/mox/Mox", "showServerlist", "()V", new String[0]);
        assertEquals(1, Mox.showServerlistCount());
    }

    @Test
    public void exceptionThrownByTheHostIsClearedAndGivesNothing() {
        assertEquals("", StageDiagnostics.callHostString("jp/kelo/mox/PlatformSeamTest", "fail",
                STRING_SIG, new String[] {"x"}));
        // Reaching this line with a working seam shows that no exception was left pending.
        StageDiagnostics.callHostVoid(BRIDGE, "callCallback", CALLBACK_SIG, new String[] {"after"});
        assertEquals(Arrays.asList("after"), PlatformBridge.callbackUrls());
    }
}

package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import jp.kelo.stage.StageHelper;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * The storage commands through the real natives and this host's PlatformBridge: command texts
 * in, callback URLs out, key files in the host's storage directory and the database in the
 * engine's writable directory (both fresh for every test).
 */
public class StorageCommandsTest {
    @Rule
    public TemporaryFolder temp = new TemporaryFolder();

    private Path storageDir;
    private Path writableDir;

    @BeforeClass
    public static void loadRuntime() {
        MoxLibrary.load();
    }

    @Before
    public void freshDirectories() throws IOException {
        storageDir = temp.newFolder("mox-storage").toPath();
        writableDir = temp.newFolder("mox-writable").toPath();
        PlatformBridge.setStorageDir(storageDir.toFile());
        StageHelper.setWritablePath(writableDir.toString());
        PlatformBridge.reset();
    }

    @After
    public void closeDatabase() {
        MoxWebViewClient.callFromJavaScript("localStorageFree{}");
        StageHelper.setWritablePath("");
    }

    private static String url(int id, String json) {
        return "javascript:$.nativefn.callCallback(" + id + ", " + json + ")";
    }

    /** Runs one command; returns the callback URLs it sent. */
    private static List<String> run(String command) {
        PlatformBridge.reset();
        assertEquals("", MoxWebViewClient.callFromJavaScript(command));
        return PlatformBridge.callbackUrls();
    }

    /** The JSON text of the one callback a command sends. */
    private static String answer(String command) {
        List<String> urls = run(command);
        assertEquals(command, 1, urls.size());
        String u = urls.get(0);
        int comma = u.indexOf(", ");
        return u.substring(comma + 2, u.length() - 1);
    }

    /** A Java string literal's text as a JSON string body (quotes and backslashes escaped). */
    private static String json(String text) {
        return text.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    }

    @Test
    public void getItemTable() {
        assertEquals(Collections.singletonList(url(1, "{\"result\": true}")),
                run("localStorageInit{\"callback\":1}"));
        assertTrue(new File(writableDir.toFile(), "Vantelope.db").exists());
        String[][] rows = {
            // stored text, the callback's JSON text
            {"[1,2]", "{\"result\": true, \"value\": \"[1,2]\"\n}"},
            {"42", "{\"result\": true, \"value\": \"{\\\"value\\\": 42}\"\n}"},
            {"abc", "{\"result\": true, \"value\": \"{\\\"value\\\":\\\"abc\\\"}\"\n}"},
            {"42abc", "{\"result\": true, \"value\": \"{\\\"value\\\":\\\"42abc\\\"}\"\n}"},
            {"a\"b", "{\"result\": true, \"value\": \"{\\\"value\\\":\\\"a\\\\\\\"b\\\"}\"\n}"},
            {"", "{\"result\": false}"},
        };
        for (String[] row : rows) {
            assertEquals(row[0], "{\"result\": true}", answer("localStorageSetItem{\"key\":\"k\","
                    + "\"value\":\"" + json(row[0]) + "\",\"callback\":2}"));
            assertEquals(row[0], row[1], answer("localStorageGetItem{\"key\":\"k\",\"callback\":3}"));
        }
        assertEquals("{\"result\": false}", answer("localStorageGetItem{\"key\":\"missing\"}"));
        for (String noKey : new String[] {"localStorageGetItem{\"callback\":4}",
                     "localStorageGetItem{\"key\":5,\"callback\":4}",
                     "localStorageSetItem{\"value\":\"v\"}", "localStorageRemoveItem{}"}) {
            assertEquals(noKey, Collections.emptyList(), run(noKey));
        }
    }

    @Test
    public void initTwiceThenFreeAndInitAgainAndAllKeys() {
        assertEquals("{\"result\": false}", answer("localStorageGetAllKeys{\"callback\":1}"));
        assertEquals("{\"result\": true}", answer("localStorageInit{}"));
        assertEquals("{\"result\": true, \"value\": \"[]\"}", answer("localStorageGetAllKeys{}"));
        assertEquals("{\"result\": true}", answer("localStorageSetItem{\"key\":\"b\",\"value\":\"1\"}"));
        assertEquals("{\"result\": true}", answer("localStorageSetItem{\"key\":\"a\",\"value\":\"2\"}"));
        assertEquals("{\"result\": false}", answer("localStorageInit{}"));
        assertEquals(Collections.emptyList(), run("localStorageFree{}"));
        assertEquals("{\"result\": false}", answer("localStorageGetItem{\"key\":\"a\"}"));
        assertEquals("{\"result\": true}", answer("localStorageInit{}"));
        assertEquals("{\"result\": true, \"value\": \"[\\\"a\\\",\\\"b\\\"]\"}",
                answer("localStorageGetAllKeys{}"));
        assertEquals("{\"result\": true}", answer("localStorageRemoveItem{\"key\":\"a\"}"));
        assertEquals("{\"result\": true, \"value\": \"[\\\"b\\\"]\"}",
                answer("localStorageGetAllKeys{}"));
    }

    @Test
    public void msetMgetMexistsAndClear() throws IOException {
        assertEquals("{\"bundle\":{}}\n",
                answer("storageMgetOrMexists{\"needsBody\":true,\"bundle\":{},\"callback\":1}"));
        String quoted = "say \"hi\"\nand \\ bye";
        String utf8 = "\u65e5\u672c \ud83c\udfae";
        assertEquals(Collections.emptyList(), run("storageMset{\"bundle\":{"
                + "\"twice\":{\"body\":\"first\"},\"twice\":{\"body\":\"second\"},"
                + "\"quoted\":{\"body\":\"" + json(quoted) + "\"},"
                + "\"utf8\":{\"body\":\"" + utf8 + "\"},"
                + "\"../outside\":{\"body\":\"kept inside\"}}}"));
        // The host's files hold the bodies' bytes as they are.
        assertEquals("second", read("twice"));
        assertEquals(quoted, read("quoted"));
        assertEquals(utf8, read("utf8"));
        assertEquals("kept inside", read("../outside"));
        assertTrue(PlatformBridge.createStorageDirCount() > 0);

        // Bodies come back as JSON strings; jsoncpp escapes non-ASCII as \\u sequences.
        assertEquals("{\"bundle\":{\"missing\":{},\"quoted\":{\"body\":\"say \\\"hi\\\"\\nand \\\\ bye\"},"
                        + "\"twice\":{\"body\":\"second\"},"
                        + "\"utf8\":{\"body\":\"\\u65e5\\u672c \\ud83c\\udfae\"}}}\n",
                answer("storageMgetOrMexists{\"needsBody\":true,\"callback\":2,"
                        + "\"bundle\":{\"twice\":0,\"quoted\":0,\"utf8\":0,\"missing\":0}}"));
        assertEquals("{\"bundle\":{\"missing\":{},\"twice\":{\"exists\":true}}}\n",
                answer("storageMgetOrMexists{\"callback\":3,\"bundle\":{\"twice\":0,\"missing\":0}}"));

        assertEquals(Collections.emptyList(), run("storageClear{}"));
        assertEquals(1, PlatformBridge.storageClearCount());
        assertEquals("{\"bundle\":{\"twice\":{}}}\n",
                answer("storageMgetOrMexists{\"callback\":4,\"bundle\":{\"twice\":0}}"));
        assertEquals(Arrays.asList(), Arrays.asList(storageDir.toFile().list()));
    }

    private String read(String key) throws IOException {
        return new String(Files.readAllBytes(Path.of(PlatformBridge.toRealPath(key))),
                StandardCharsets.UTF_8);
    }
}

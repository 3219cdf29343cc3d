package jp.kelo.cproxy;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.sun.net.httpserver.HttpServer;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.URL;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import jp.kelo.mox.MoxLibrary;
import jp.kelo.mox.MoxWebViewClient;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The proxy's natives as the host calls them, with real HTTP requests to the running proxy. */
public class CProxyManagerTest {
    @Rule
    public TemporaryFolder temp = new TemporaryFolder();

    @BeforeClass
    public static void loadRuntime() {
        MoxLibrary.load();
    }

    /** Every test's proxy listens on ports the system picks, so that no other process waits. */
    @Before
    public void freePorts() {
        CProxyManager.nativeSetPorts(0, 0);
    }

    @After
    public void shutDown() {
        CProxyManager.nativeShutdown();
    }

    private static String get(String target) throws IOException {
        return get(CProxyManager.nativeGetBoundPort(0), target);
    }

    private static String get(int port, String target) throws IOException {
        HttpURLConnection connection =
                (HttpURLConnection) new URL("http://127.0.0.1:" + port + target).openConnection();
        try (InputStream in = connection.getResponseCode() < 400
                        ? connection.getInputStream()
                        : connection.getErrorStream()) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            in.transferTo(bytes);
            return connection.getResponseCode() + " " + bytes.toString(StandardCharsets.UTF_8);
        } finally {
            connection.disconnect();
        }
    }

    private static void initialize(Path caches, String embeddedBaseURL, Object assetManager) {
        CProxyManager.nativeInitialize(caches.toString(), caches.toString(), "www",
                embeddedBaseURL, true, "http://127.0.0.1:9/", null, null, null, null,
                assetManager);
    }

    @Test
    public void startsServesAndStops() throws IOException, InterruptedException {
        Path caches = temp.newFolder("cproxy").toPath();
        initialize(caches, null, null);
        assertFalse(CProxyManager.nativeIsRunning());
        CProxyManager.nativeStart();
        assertTrue(CProxyManager.nativeIsRunning());
        int port = CProxyManager.nativeGetBoundPort(0);
        int secondPort = CProxyManager.nativeGetBoundPort(1);
        assertTrue(port > 0 && secondPort > 0 && port != secondPort);
        assertEquals(0, CProxyManager.nativeGetBoundPort(2));
        assertEquals(0, CProxyManager.nativeGetBoundPort(-1));
        assertEquals("200 {}", get(port, "/ping"));
        assertEquals("200 {}", get(secondPort, "/ping"));
        // The reply can reach us before the worker that sent it has finished the request, so
        // the count goes back to zero shortly after, not necessarily at once.
        long deadline = System.nanoTime() + 2_000_000_000L;
        while (CProxyManager.nativeGetProcessingRequestCount() != 0
                && System.nanoTime() < deadline) {
            Thread.sleep(5);
        }
        assertEquals(0, CProxyManager.nativeGetProcessingRequestCount());
        CProxyManager.nativeStop();
        assertFalse(CProxyManager.nativeIsRunning());
        assertEquals(0, CProxyManager.nativeGetBoundPort(0));
        CProxyManager.nativeStop();
        assertFalse(CProxyManager.nativeIsRunning());
    }

    @Test
    public void failedStartLeavesItStopped() throws IOException {
        Path caches = temp.newFolder("cproxy").toPath();
        try (ServerSocket taken = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            CProxyManager.nativeSetPorts(0, taken.getLocalPort());
            initialize(caches, null, null);
            CProxyManager.nativeStart();
            assertFalse(CProxyManager.nativeIsRunning());
            assertEquals(0, CProxyManager.nativeGetBoundPort(0));
        }
        // Out of range: no start either.
        CProxyManager.nativeSetPorts(0, 65536);
        initialize(caches, null, null);
        CProxyManager.nativeStart();
        assertFalse(CProxyManager.nativeIsRunning());
    }

    @Test
    public void portsTakeEffectAtTheNextInitialize() throws IOException {
        Path caches = temp.newFolder("cproxy").toPath();
        int free;
        try (ServerSocket probe = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            free = probe.getLocalPort();
        }
        CProxyManager.nativeSetPorts(free, 0);
        initialize(caches, null, null);
        // Set after the initialize: kept for the next one, the running configuration unchanged.
        CProxyManager.nativeSetPorts(0, 0);
        CProxyManager.nativeStart();
        assertTrue(CProxyManager.nativeIsRunning());
        assertEquals(free, CProxyManager.nativeGetBoundPort(0));
        assertEquals("200 {}", get("/ping"));
    }

    @Test
    public void nullStringsKeepDefaultsAndShutdownTwiceIsHarmless() throws IOException {
        // Null directories keep the default ".": both databases open in the working directory.
        Path cache = Path.of("ddb_cache");
        Path document = Path.of("ddb_document");
        Files.deleteIfExists(cache);
        Files.deleteIfExists(document);
        CProxyManager.nativeInitialize(
                null, null, null, null, false, null, null, null, null, null, null);
        assertTrue(Files.isDirectory(cache));
        assertTrue(Files.isDirectory(document));
        Files.deleteIfExists(cache);
        Files.deleteIfExists(document);
        assertFalse(CProxyManager.nativeIsRunning());
        assertEquals(0, CProxyManager.nativeGetProcessingRequestCount());
        CProxyManager.nativeShutdown();
        CProxyManager.nativeShutdown();
        assertFalse(CProxyManager.nativeIsRunning());
    }

    @Test
    public void packageDirectoryServesEmbeddedFiles() throws IOException, InterruptedException {
        Path caches = temp.newFolder("cproxy").toPath();
        Path pkg = temp.newFolder("package").toPath();
        Files.createDirectories(pkg.resolve("www"));
        Files.writeString(pkg.resolve("www/hello.txt"), "packaged hello");
        Files.writeString(pkg.resolve("www/app.js"), "var packaged;");
        Files.writeString(pkg.resolve("www/embedded_cache.manifest"), "hello.txt,3\napp.js,1\n");
        initialize(caches, "http://127.0.0.1:9/", pkg.toString());
        CProxyManager.nativeStart();
        assertTrue(CProxyManager.nativeIsRunning());
        String url = URLEncoder.encode("hello.txt", StandardCharsets.UTF_8);
        MoxWebViewClient.setUpdatedCProxyCache(false);
        assertEquals("200 packaged hello", get("/cache?url=" + url + "&ver=3"));
        assertFalse("only scripts and style sheets raise the flag",
                MoxWebViewClient.getUpdatedCProxyCache());
        // Serving a script reaches the host's cache-updated flag.
        assertEquals("200 var packaged;", get("/cache?url=app.js&ver=1"));
        assertTrue(MoxWebViewClient.getUpdatedCProxyCache());
        MoxWebViewClient.setUpdatedCProxyCache(false);
    }

    @Test
    public void progressOfAPrecacheDownloadReachesTheHost() throws IOException, InterruptedException {
        // A bundle service that answers with 3000 bytes that are no bundle: the download
        // succeeds (its progress reaches the host through the callback nativeStart installs),
        // then extraction fails.
        HttpServer service = HttpServer.create(
                new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        service.createContext("/get_binary_bundle", exchange -> {
            exchange.getRequestBody().readAllBytes();
            byte[] body = new byte[3000];
            exchange.sendResponseHeaders(200, body.length);
            try (OutputStream out = exchange.getResponseBody()) {
                out.write(body);
            }
        });
        service.start();
        try {
            Path caches = temp.newFolder("cproxy").toPath();
            String serviceURL = "http://127.0.0.1:" + service.getAddress().getPort() + "/";
            CProxyManager.nativeInitialize(caches.toString(), caches.toString(), null, null, true,
                    "http://127.0.0.1:9/", null, null, serviceURL, null, null);
            CProxyManager.nativeStart();
            assertTrue(CProxyManager.nativeIsRunning());
            MoxWebViewClient.updateCProxyDownload(7, 7);
            assertEquals("500 {\"developerMessage\":\"Extract bundle failed\"}",
                    get("/multi_precache_progress?url_vers=a.png,1"));
            // The last count stays; the total ends on the success sentinel of the download.
            assertEquals(3000, MoxWebViewClient.getCProxyDownloadDone());
            assertEquals(-1, MoxWebViewClient.getCProxyDownloadTotal());
        } finally {
            service.stop(0);
        }
    }
}

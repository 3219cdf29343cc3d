package jp.kelo.cproxy;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.sun.net.httpserver.HttpServer;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.BindException;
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
import org.junit.BeforeClass;
import org.junit.Test;

/** The proxy's natives as the host calls them, with real HTTP requests to the running proxy. */
public class CProxyManagerTest {
    private static final int PORT = 26284;
    private static final int SECOND_PORT = 56453;

    @BeforeClass
    public static void loadRuntime() {
        MoxLibrary.load();
    }

    @After
    public void shutDown() {
        CProxyManager.nativeShutdown();
    }

    private static String get(String target) throws IOException {
        HttpURLConnection connection =
                (HttpURLConnection) new URL("http://127.0.0.1:" + PORT + target).openConnection();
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

    private static boolean portsAreFree() {
        for (int port : new int[] {PORT, SECOND_PORT}) {
            try (ServerSocket probe = new ServerSocket()) {
                probe.setReuseAddress(true);
                probe.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), port));
            } catch (IOException taken) {
                return false;
            }
        }
        return true;
    }

    /** Starts the proxy, waiting while a test process of the native suites holds its ports. */
    private static void startWhenPortsAreFree() throws InterruptedException {
        long deadline = System.nanoTime() + 120_000_000_000L;
        do {
            while (!portsAreFree() && System.nanoTime() < deadline) {
                Thread.sleep(100);
            }
            CProxyManager.nativeStart();
        } while (!CProxyManager.nativeIsRunning() && System.nanoTime() < deadline);
    }

    private static void initialize(Path caches, String embeddedBaseURL, Object assetManager) {
        CProxyManager.nativeInitialize(caches.toString(), caches.toString(), "www",
                embeddedBaseURL, true, "http://127.0.0.1:9/", null, null, null, null,
                assetManager);
    }

    @Test
    public void startsServesAndStops() throws IOException, InterruptedException {
        Path caches = Files.createTempDirectory("cproxy");
        initialize(caches, null, null);
        assertFalse(CProxyManager.nativeIsRunning());
        startWhenPortsAreFree();
        assertTrue(CProxyManager.nativeIsRunning());
        assertEquals("200 {}", get("/ping"));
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
        CProxyManager.nativeStop();
        assertFalse(CProxyManager.nativeIsRunning());
    }

    @Test
    public void failedStartLeavesItStopped() throws IOException {
        Path caches = Files.createTempDirectory("cproxy");
        initialize(caches, null, null);
        // Held here, or already held by another process: taken either way.
        ServerSocket taken = null;
        try {
            taken = new ServerSocket(PORT, 1, InetAddress.getLoopbackAddress());
        } catch (BindException alreadyTaken) {
            taken = null;
        }
        try {
            CProxyManager.nativeStart();
            assertFalse(CProxyManager.nativeIsRunning());
        } finally {
            if (taken != null) {
                taken.close();
            }
        }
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
        Path caches = Files.createTempDirectory("cproxy");
        Path pkg = Files.createTempDirectory("package");
        Files.createDirectories(pkg.resolve("www"));
        Files.writeString(pkg.resolve("www/hello.txt"), "packaged hello");
        Files.writeString(pkg.resolve("www/app.js"), "var packaged;");
        Files.writeString(pkg.resolve("www/embedded_cache.manifest"), "hello.txt,3\napp.js,1\n");
        initialize(caches, "http://127.0.0.1:9/", pkg.toString());
        startWhenPortsAreFree();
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
            Path caches = Files.createTempDirectory("cproxy");
            String serviceURL = "http://127.0.0.1:" + service.getAddress().getPort() + "/";
            CProxyManager.nativeInitialize(caches.toString(), caches.toString(), null, null, true,
                    "http://127.0.0.1:9/", null, null, serviceURL, null, null);
            startWhenPortsAreFree();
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

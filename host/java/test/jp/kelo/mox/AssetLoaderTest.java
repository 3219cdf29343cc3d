package jp.kelo.mox;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URL;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import jp.kelo.cproxy.CProxyManager;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * Mox.setContentPath and MoxWebViewClient.getCachedFilePath through the real natives, with the
 * proxy running in front of an origin on 127.0.0.1.
 */
public class AssetLoaderTest {
    @Rule
    public TemporaryFolder temp = new TemporaryFolder();
    private static final byte[] ORIGIN_BYTES = "origin png bytes".getBytes(StandardCharsets.UTF_8);

    private HttpServer origin;
    private String originURL;

    @BeforeClass
    public static void loadRuntime() {
        MoxLibrary.load();
    }

    @Before
    public void startOrigin() throws IOException {
        origin = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        origin.createContext("/static/img/a.png", exchange -> {
            exchange.sendResponseHeaders(200, ORIGIN_BYTES.length);
            try (OutputStream out = exchange.getResponseBody()) {
                out.write(ORIGIN_BYTES);
            }
        });
        origin.start();
        originURL = "http://127.0.0.1:" + origin.getAddress().getPort() + "/";
        CProxyManager.nativeSetPorts(0, 0);
    }

    @After
    public void stopAll() {
        CProxyManager.nativeShutdown();
        origin.stop(0);
    }

    private static byte[] get(String target) throws IOException {
        HttpURLConnection connection =
                (HttpURLConnection) new URL("http://127.0.0.1:" + CProxyManager.nativeGetBoundPort(0) + target).openConnection();
        try (InputStream in = connection.getInputStream()) {
            assertEquals(200, connection.getResponseCode());
            return in.readAllBytes();
        } finally {
            connection.disconnect();
        }
    }

    @Test
    public void contentPathsMapToTheCacheAndThePackage() throws IOException, InterruptedException {
        Path caches = temp.newFolder("mox-assets").toPath();
        Path pkg = temp.newFolder("mox-package").toPath();
        Files.createDirectories(pkg.resolve("www/static/img"));
        Files.writeString(pkg.resolve("www/static/img/e.png"), "packaged");
        Files.writeString(pkg.resolve("www/embedded_cache.manifest"), "static/img/e.png,1\n");
        CProxyManager.nativeInitialize(caches.toString(), caches.toString(), "www", originURL,
                true, originURL, null, null, null, null, pkg.toString());
        CProxyManager.nativeStart();
        assertTrue(CProxyManager.nativeIsRunning());
        Mox.setContentPath("game/", "static");

        assertEquals("not downloaded yet", "", MoxWebViewClient.getCachedFilePath("/game/img/a.png"));
        String remote = originURL + "static/img/a.png";
        assertArrayEquals(ORIGIN_BYTES,
                get("/cache?url=" + URLEncoder.encode(remote, StandardCharsets.UTF_8) + "&ver=1"));
        String path = MoxWebViewClient.getCachedFilePath("/game/img/a.png");
        assertTrue(path, path.startsWith(caches.resolve("ddb_cache").toString() + "/"));
        assertArrayEquals(ORIGIN_BYTES, Files.readAllBytes(Path.of(path)));

        assertEquals("www/static/img/e.png", MoxWebViewClient.getCachedFilePath("/game/img/e.png"));
        assertEquals("", MoxWebViewClient.getCachedFilePath("/elsewhere/img/a.png"));
        assertEquals("", MoxWebViewClient.getCachedFilePath("/game/../img/a.png"));
        assertFalse(MoxWebViewClient.getCachedFilePath("/game/img/e.png").isEmpty());
    }
}

package jp.kelo.mox;

import java.io.File;
import java.io.UnsupportedEncodingException;
import java.net.URLEncoder;
import java.util.ArrayList;
import java.util.List;

/**
 * The static methods that the runtime calls on the host. This test host records every call
 * so that tests can assert on what the runtime sent, and keeps the key/value files in a
 * directory of its own (a temporary one unless set). All methods are safe from any thread.
 */
public final class PlatformBridge {
    /** One received callback URL and the Java thread it arrived on. */
    public static final class Callback {
        public final String url;
        public final Thread thread;

        Callback(String url, Thread thread) {
            this.url = url;
            this.thread = thread;
        }
    }

    private static final Object LOCK = new Object();
    private static final List<Callback> callbacks = new ArrayList<>();
    private static final List<String> realPathKeys = new ArrayList<>();
    private static int createStorageDirCount;
    private static int storageClearCount;
    private static File storageDir =
            new File(System.getProperty("java.io.tmpdir"), "mox-storage-" + ProcessHandle.current().pid());

    private PlatformBridge() {}

    // ---- called by the runtime ----

    /** Receives a script callback URL ("javascript:$.nativefn.callCallback(id, json)"). */
    public static void callCallback(String url) {
        synchronized (LOCK) {
            callbacks.add(new Callback(url, Thread.currentThread()));
            LOCK.notifyAll();
        }
    }

    /**
     * Maps a storage key to an absolute path inside the storage directory. Every key maps to one
     * plain file name there: the key is URL-encoded and dots are encoded too, so no key can name
     * a path outside the directory ("..", "/", or the directory itself for the empty key) nor
     * another key's temporary file ("name.tmp").
     */
    public static String toRealPath(String key) {
        synchronized (LOCK) {
            realPathKeys.add(key);
            return new File(storageDir, fileNameForKey(key)).getAbsolutePath();
        }
    }

    public static void createStorageDirIfNeeded() {
        synchronized (LOCK) {
            ++createStorageDirCount;
            storageDir.mkdirs();
        }
    }

    /** Deletes every file in the storage directory. */
    public static void storageClear() {
        synchronized (LOCK) {
            ++storageClearCount;
            File[] files = storageDir.listFiles();
            if (files != null) {
                for (File f : files) {
                    f.delete();
                }
            }
        }
    }

    // ---- for tests ----

    /** The file name of a key; the empty key is "%", a name no other key encodes to. */
    public static String fileNameForKey(String key) {
        if (key.isEmpty()) {
            return "%";
        }
        try {
            return URLEncoder.encode(key, "UTF-8").replace(".", "%2E").replace("*", "%2A");
        } catch (UnsupportedEncodingException e) {
            throw new AssertionError(e);
        }
    }

    public static void setStorageDir(File dir) {
        synchronized (LOCK) {
            storageDir = dir;
        }
    }

    public static File storageDir() {
        synchronized (LOCK) {
            return storageDir;
        }
    }

    /** Forgets everything recorded so far (the storage directory stays). */
    public static void reset() {
        synchronized (LOCK) {
            callbacks.clear();
            realPathKeys.clear();
            createStorageDirCount = 0;
            storageClearCount = 0;
        }
    }

    public static List<Callback> callbacks() {
        synchronized (LOCK) {
            return new ArrayList<>(callbacks);
        }
    }

    public static List<String> callbackUrls() {
        synchronized (LOCK) {
            List<String> urls = new ArrayList<>();
            for (Callback c : callbacks) {
                urls.add(c.url);
            }
            return urls;
        }
    }

    /** Waits up to timeoutMillis until at least count callbacks arrived; returns them. */
    public static List<String> awaitCallbackUrls(int count, long timeoutMillis)
            throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMillis;
        synchronized (LOCK) {
            long left;
            while (callbacks.size() < count && (left = deadline - System.currentTimeMillis()) > 0) {
                LOCK.wait(left);
            }
        }
        return callbackUrls();
    }

    public static List<String> realPathKeys() {
        synchronized (LOCK) {
            return new ArrayList<>(realPathKeys);
        }
    }

    public static int createStorageDirCount() {
        synchronized (LOCK) {
            return createStorageDirCount;
        }
    }

    public static int storageClearCount() {
        synchronized (LOCK) {
            return storageClearCount;
        }
    }
}

package jp.kelo.mox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The signed-in user record, set and read by a native library of the host's own that links
 * against libmox.so and reaches the record only through the symbols the runtime exports.
 */
public class UserConfigTest {
    static native void setSDKUID(long uid);
    static native long getSDKUID();
    static native void setSDKType(int type);
    static native int getSDKType();
    static native void setAffcode(int code);
    static native int getAffcode();
    static native boolean sameInstance();

    @BeforeClass
    public static void loadLibraries() {
        MoxLibrary.load();
        System.loadLibrary("mox_user_config_probe");
    }

    @Test
    public void valuesStartAtZeroAndAreKeptWhole() {
        // Runs first in its own JVM: nothing has set the record yet.
        assertEquals(0L, getSDKUID());
        assertEquals(0, getSDKType());
        assertEquals(0, getAffcode());

        long uid = (1L << 32) + 12345L;  // does not fit in 32 bits
        setSDKUID(uid);
        setSDKType(3);
        setAffcode(-77);
        assertEquals(uid, getSDKUID());
        assertEquals(3, getSDKType());
        assertEquals(-77, getAffcode());

        setSDKUID(Long.MIN_VALUE);
        assertEquals(Long.MIN_VALUE, getSDKUID());
        assertTrue(sameInstance());
    }
}

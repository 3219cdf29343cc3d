// The natives of jp.kelo.mox.UserConfigTest: a separate library that reaches UserConfig only
// through the symbols libmox.so exports, as native code linked into the host would.

#include <jni.h>

#include "bridge/user_config.h"

extern "C" {

JNIEXPORT void JNICALL Java_jp_kelo_mox_UserConfigTest_setSDKUID(JNIEnv*, jclass, jlong uid) {
    UserConfig::setSDKUID(static_cast<long long>(uid));
}

JNIEXPORT jlong JNICALL Java_jp_kelo_mox_UserConfigTest_getSDKUID(JNIEnv*, jclass) {
    return static_cast<jlong>(UserConfig::getSDKUID());
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_UserConfigTest_setSDKType(JNIEnv*, jclass, jint type) {
    UserConfig::setSDKType(type);
}

JNIEXPORT jint JNICALL Java_jp_kelo_mox_UserConfigTest_getSDKType(JNIEnv*, jclass) {
    return UserConfig::getSDKType();
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_UserConfigTest_setAffcode(JNIEnv*, jclass, jint code) {
    UserConfig::setAffcode(code);
}

JNIEXPORT jint JNICALL Java_jp_kelo_mox_UserConfigTest_getAffcode(JNIEnv*, jclass) {
    return UserConfig::getAffcode();
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_mox_UserConfigTest_sameInstance(JNIEnv*, jclass) {
    return UserConfig::getUserConfig() == UserConfig::getUserConfig() &&
                   UserConfig::getUserConfig() != nullptr
               ? JNI_TRUE
               : JNI_FALSE;
}
}

// Natives of the host's diagnostics class jp/kelo/mox/MoxDiagnostics: read-outs of runtime
// state that the host never needs but its tests and developer tools do (the world's visibility,
// the recorded memory figures, music and loaded layers) and a direct call of the proxy's
// progress callback.

#include <jni.h>

#include "jp_kelo_mox_MoxDiagnostics.h"

#include "animation/manager.h"
#include "bridge/platform_bridge.h"
#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "platform/jni_strings.h"
#include "world/mox_world.h"

extern "C" {

JNIEXPORT jboolean JNICALL Java_jp_kelo_mox_MoxDiagnostics_worldExists(JNIEnv*, jclass) {
    return MoxWorld::getMoxWorld() != nullptr ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_mox_MoxDiagnostics_isWorldVisible(JNIEnv*, jclass) {
    const MoxWorld* world = MoxWorld::getMoxWorld();
    return world != nullptr && world->isVisible() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jintArray JNICALL Java_jp_kelo_mox_MoxDiagnostics_memoryFigures(JNIEnv* env, jclass) {
    const jint figures[3] = {g_usedNativeHeap, g_usedJavaHeap, g_usedMemorySize};
    jintArray array = env->NewIntArray(3);
    if (array != nullptr) {
        env->SetIntArrayRegion(array, 0, 3, figures);
    }
    return array;
}

JNIEXPORT jint JNICALL Java_jp_kelo_mox_MoxDiagnostics_downloadProgress(JNIEnv*, jclass,
                                                                        jdouble total,
                                                                        jdouble now) {
    return downloadProgress_callback(nullptr, total, now, 0.0, 0.0);
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_mox_MoxDiagnostics_isMusicPlaying(JNIEnv*, jclass) {
    return stage::SoundEngine::shared().isBackgroundMusicPlaying() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_jp_kelo_mox_MoxDiagnostics_setResourceRoot(JNIEnv* env, jclass,
                                                                       jstring path) {
    stage::FileUtils::instance().setResourceRoot(platform::jni::toUtf8(env, path));
}

JNIEXPORT jboolean JNICALL Java_jp_kelo_mox_MoxDiagnostics_isLayerLoaded(JNIEnv* env, jclass,
                                                                         jstring layer) {
    const std::string name = platform::jni::toUtf8(env, layer);
    return AnimationBuilder::AnimationBuilderManager::getAnimeData(name.c_str()) != nullptr
               ? JNI_TRUE
               : JNI_FALSE;
}

}  // extern "C"

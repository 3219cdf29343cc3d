// The natives of the engine's Java classes jp/kelo/stage/StageRenderer and StageSurfaceView:
// surface creation, frames, lifecycle, touches and the host's hit test. Each converts its
// arguments and calls one function of HostEntry, the same functions moxhost calls.

#include <jni.h>

#include "jp_kelo_stage_StageRenderer.h"
#include "jp_kelo_stage_StageSurfaceView.h"

#include <algorithm>
#include <vector>

#include "bridge/host_entry.h"

namespace {

// The touches of a move or cancel set; arrays of unequal length are cut to the shortest.
std::vector<HostEntry::Touch> toTouches(JNIEnv* env, jintArray ids, jfloatArray xs,
                                        jfloatArray ys) {
    std::vector<HostEntry::Touch> touches;
    // JNI array calls must not be given a null reference, so one missing array makes the whole set
    // empty. The callers still forward that empty set.
    if (ids == nullptr || xs == nullptr || ys == nullptr) {
        return touches;
    }
    jsize count = env->GetArrayLength(ids);
    // The region copies below raise a Java exception when asked for more elements than an array
    // has. Cutting to the shortest prevents that: 3 ids, 2 xs and 3 ys give 2 touches, and the
    // third id is dropped.
    count = std::min(count, env->GetArrayLength(xs));
    count = std::min(count, env->GetArrayLength(ys));
    std::vector<jint> idValues(count);
    std::vector<jfloat> xValues(count);
    std::vector<jfloat> yValues(count);
    // The region calls copy into the vectors, so there are no pinned elements to release and the
    // touches stay valid after the Java arrays are gone.
    env->GetIntArrayRegion(ids, 0, count, idValues.data());
    env->GetFloatArrayRegion(xs, 0, count, xValues.data());
    env->GetFloatArrayRegion(ys, 0, count, yValues.data());
    touches.reserve(count);
    for (jsize i = 0; i < count; ++i) {
        // Equal indexes belong together: ids {4, 7}, xs {10, 20} and ys {30, 40} become the
        // touches {4, 10, 30} and {7, 20, 40}.
        touches.push_back({idValues[i], xValues[i], yValues[i]});
    }
    return touches;
}

}  // namespace

extern "C" {

// The Java VM finds these functions by their exported names, which spell out package, class and
// method, so a rename on either side must be made on both. disableBatch is handed on as a byte,
// not turned into a bool.
JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeInit(JNIEnv*, jclass, jint width,
                                                                   jint height,
                                                                   jboolean disableBatch) {
    HostEntry::nativeInit(width, height, static_cast<unsigned char>(disableBatch));
}

// Both figures have the same type, so swapping them would compile without a warning: the native
// heap comes first, then the Java heap.
JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_setSystemInfo(JNIEnv*, jclass,
                                                                      jlong nativeHeap,
                                                                      jlong javaHeap) {
    HostEntry::setSystemInfo(nativeHeap, javaHeap);
}

// The host passes no time step, so frame timing has to come from the native side.
JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeRender(JNIEnv*, jclass) {
    HostEntry::renderFrame();
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeOnPause(JNIEnv*, jclass) {
    HostEntry::pause();
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeOnResume(JNIEnv*, jclass) {
    HostEntry::resume();
}

// A begin carries a single finger, wrapped in a one-element list so that it has the same form as
// the sets of move and cancel.
JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeTouchesBegin(JNIEnv*, jclass, jint id,
                                                                           jfloat x, jfloat y) {
    HostEntry::touchesBegan({{id, x, y}});
}

// Unlike begin and end, a move can report several fingers in one call, as parallel arrays that
// need env to be read.
JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeTouchesMove(JNIEnv* env, jclass,
                                                                          jintArray ids,
                                                                          jfloatArray xs,
                                                                          jfloatArray ys) {
    HostEntry::touchesMoved(toTouches(env, ids, xs, ys));
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeTouchesEnd(JNIEnv*, jclass, jint id,
                                                                         jfloat x, jfloat y) {
    HostEntry::touchesEnded({{id, x, y}});
}

// The arrays follow the same rules as for a move, including the cut to the shortest length.
JNIEXPORT void JNICALL Java_jp_kelo_stage_StageRenderer_nativeTouchesCancel(JNIEnv* env, jclass,
                                                                            jintArray ids,
                                                                            jfloatArray xs,
                                                                            jfloatArray ys) {
    HostEntry::touchesCancelled(toTouches(env, ids, xs, ys));
}

// The result goes straight back to the Java caller, with the C++ bool mapped to the two values JNI
// defines for jboolean.
JNIEXPORT jboolean JNICALL Java_jp_kelo_stage_StageSurfaceView_hitTest(JNIEnv*, jclass, jfloat x,
                                                                       jfloat y) {
    return HostEntry::hitTest(x, y) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"

// The natives of the engine's Java class jp/kelo/stage/StageTextInput: the keys of the host's
// on-screen keyboard, handed to the text field being edited.

#include <jni.h>

#include "jp_kelo_stage_StageTextInput.h"

#include "engine/edit_box.h"
#include "platform/jni_strings.h"

extern "C" {

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageTextInput_nativeInsertText(JNIEnv* env, jclass,
                                                                          jstring text) {
    stage::scripted_keyboard::type(platform::jni::toUtf8(env, text));
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageTextInput_nativeDeleteBackward(JNIEnv*, jclass) {
    stage::scripted_keyboard::backspace();
}

JNIEXPORT void JNICALL Java_jp_kelo_stage_StageTextInput_nativeFinishEditing(JNIEnv*, jclass,
                                                                             jboolean cancelled) {
    if (cancelled) {
        stage::scripted_keyboard::cancel();
    } else {
        stage::scripted_keyboard::pressReturn();
    }
}

}  // extern "C"

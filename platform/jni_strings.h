#pragma once
// Text conversions between the runtime's UTF-8 strings and Java strings.
//
// Java strings are UTF-16. The JNI calls NewStringUTF and GetStringUTFChars use "modified
// UTF-8", in which a character outside the Basic Multilingual Plane (an emoji, for example)
// is two 3-byte surrogate sequences instead of one 4-byte sequence, and U+0000 is two bytes.
// Handing real UTF-8 to NewStringUTF therefore corrupts such characters (and -Xcheck:jni
// rejects the text). Everything here goes through UTF-16 with NewString / GetStringChars, so
// every Unicode character survives the round trip.
//
// Malformed input never fails: an invalid UTF-8 byte sequence and an unpaired UTF-16
// surrogate each become U+FFFD (replacement character).

#include <jni.h>

#include <string>
#include <string_view>

namespace platform::jni {

// UTF-8 → UTF-16. Overlong forms, surrogate code points and values above U+10FFFF are
// invalid; each maximal invalid subsequence becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// UTF-16 → UTF-8 (4-byte sequences for surrogate pairs).
std::string utf16ToUtf8(std::u16string_view utf16);

// The characters of a Java string as UTF-8. A null env or a null string gives "".
std::string toUtf8(JNIEnv* env, jstring text);

// A new local reference to a Java string holding the text. The caller deletes it (or returns
// it to Java). nullptr when env is null or the VM could not allocate the string (an
// OutOfMemoryError is then pending).
jstring newString(JNIEnv* env, std::string_view utf8);

}  // namespace platform::jni

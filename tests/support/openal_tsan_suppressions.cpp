// Compiled into the test executables that run the sound engine beside OpenAL's own threads.
// OpenAL hands buffers to its mixer thread through its own lock-free queues, which
// ThreadSanitizer cannot see inside the uninstrumented library: accesses whose both sides are
// in OpenAL are not this system's to check. Read by ThreadSanitizer only.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libopenal.so.1\nrace:libopenal.so.1\n";
}

// make_tone_ogg OUT.ogg HZ SECONDS [CHANNELS]: writes a sine tone as Ogg Vorbis (a fixture for
// tests that cannot make one themselves, such as the JVM's).

#include <cstdio>
#include <cstdlib>

#include "tests/support/sound.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_tone_ogg OUT.ogg HZ SECONDS [CHANNELS]\n");
        return 2;
    }
    const double hz = std::atof(argv[2]);
    const double seconds = std::atof(argv[3]);
    const int channels = argc > 4 ? std::atoi(argv[4]) : 2;
    if (!moxtest::writeOggTones(argv[1], {{seconds, hz, hz, 0.5}}, channels)) {
        std::fprintf(stderr, "make_tone_ogg: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

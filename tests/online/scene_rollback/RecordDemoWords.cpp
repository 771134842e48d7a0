// Writes the recorded input stream of the online tests: the bundled demo
// match played by the computer on both sides on the headless harness, both
// fighters' words of every frame as the sync test records them.
//
// Usage: record_demo_words <output file> <frames>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/DemoMatchRecording.h"
#include "tarn_test/RecordedWords.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: record_demo_words <output file> <frames>\n");
        return 2;
    }
    const long frames = std::strtol(argv[2], nullptr, 10);
    if (frames <= 0 || static_cast<std::size_t>(frames) > tarn_test::recorded_words::kMaxFrames) {
        std::fprintf(stderr, "record_demo_words: frames must be 1 to %zu\n",
                     tarn_test::recorded_words::kMaxFrames);
        return 2;
    }
    const auto words = tarn_test::RecordComputerMatch(TARN_DATA_DIR, static_cast<int>(frames));
    if (words.size() != static_cast<std::size_t>(frames)) {
        std::fprintf(stderr, "record_demo_words: the demo match did not run\n");
        return 1;
    }
    std::vector<tarn_test::recorded_words::Frame> recorded(words.begin(), words.end());
    const std::string text = tarn_test::recorded_words::Format(
        recorded, "The bundled demo match, the computer on both sides, from the match start: raw pad words of "
                  "sides 0 and 1 per frame (written by record_demo_words).");
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "record_demo_words: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

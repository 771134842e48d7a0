// The recorded input stream of the online tests: the demo match's words in
// tests/online/data read back, and a damaged recording refused.

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/RecordedWords.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tarn_test {
namespace {

namespace rw = recorded_words;

TEST(RecordedWordsTest, TheDemoMatchRecordingReadsBackWithBothSidesPlaying)
{
    std::string error;
    const auto frames = rw::Read(TARN_DEMO_WORDS_FILE, error);
    // ASSERT stops the test here on a failed read, since the lines below dereference the result.
    ASSERT_TRUE(frames) << error;
    EXPECT_GE(frames->size(), 1800u) << "enough for the longest online run";
    bool side0 = false;
    bool side1 = false;
    bool differ = false;
    // Each flag stays set once a frame has set it, so one frame is enough for each. The last
    // compares the sides within the same frame: a side 1 that merely copied side 0 would set the
    // first two flags but never this one.
    for (const rw::Frame& frame : *frames) {
        side0 = side0 || frame[0] != 0;
        side1 = side1 || frame[1] != 0;
        differ = differ || frame[0] != frame[1];
    }
    EXPECT_TRUE(side0 && side1) << "both computers pressed something";
    EXPECT_TRUE(differ) << "the sides played apart";
}

TEST(RecordedWordsTest, AFormattedRecordingParsesToTheSameWords)
{
    // The words cover zero, leading zeros (0x00000010), the top bit (0x80000001), all bits set and
    // hex letters. The sides differ in the later frames, so swapped columns would fail the
    // comparison.
    const std::vector<rw::Frame> frames = {{0, 0}, {0x00000010, 0x80000001}, {0xffffffff, 0x12ab34cd}};
    std::string error;
    const auto back = rw::Parse(rw::Format(frames, "three frames"), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, frames);
}

TEST(RecordedWordsTest, ADamagedRecordingIsRefusedWithItsLine)
{
    struct Case {
        // Fed to the parser as a whole recording, line breaks included.
        const char* m_Text;
        // A fragment the error must contain; the rest of the message may change freely.
        const char* m_Fault;
    };
    // A frame's line is two words of eight lower-case hex digits with one space between. The case
    // with two spaces and seven digits has the 17 characters of a good line, so checking the
    // length alone would let it through.
    const Case cases[] = {
        {"", "no header"},
        {"# only a comment\n", "no header"},
        {"tarn-words 2 0\n", "line 1: version 2 is not 1"},
        {"other 1 0\n", "line 1: not a"},
        {"tarn-words 1\n", "line 1: not a"},
        {"tarn-words 1 -1\n", "line 1: frame count out of range"},
        {"tarn-words 1 999999999\n", "line 1: frame count out of range"},
        {"tarn-words 1 1 extra\n", "line 1: not a"},
        {"tarn-words 1 1\n0000000g 00000000\n", "line 2: not two"},
        {"tarn-words 1 1\n00000000  0000000\n", "line 2: not two"},
        {"tarn-words 1 1\n0000000A 00000000\n", "line 2: not two"},
        {"tarn-words 1 1\n00000000 000000000\n", "line 2: not two"},
        {"tarn-words 1 1\n00000000 00000000\n00000000 00000000\n", "line 3: more frames than"},
        {"tarn-words 1 2\n00000000 00000000\n", "1 frames, the header says 2"},
        // Cut inside a frame's line.
        {"tarn-words 1 2\n00000000 00000000\n0000", "line 3: not two"},
        {"tarn-words 1 2\n00000000 00000000\n00000000 0000", "line 3: not two"},
        // One side, three sides.
        {"tarn-words 1 1\n00000000\n", "line 2: not two"},
        {"tarn-words 1 1\n00000000 00000000 00000000\n", "line 2: not two"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by the case before cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(rw::Parse(c.m_Text, error)) << c.m_Text;
        EXPECT_NE(error.find(c.m_Fault), std::string::npos) << c.m_Text << " -> " << error;
    }
}

TEST(RecordedWordsTest, ACutFileIsRefusedNamingTheFile)
{
    const std::string path = ::testing::TempDir() + "cut_recording.txt";
    {
        // The inner block closes the stream, which puts the text on disk before Read opens the
        // file.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        // Three frame lines need at least 53 characters (3 x 17 and two line breaks), so 40 cannot
        // hold them all, whatever the header takes.
        file << rw::Format({{1, 2}, {3, 4}, {5, 6}}, "cut").substr(0, 40);
    }
    std::string error;
    EXPECT_FALSE(rw::Read(path, error));
    // Searching backwards from position 0 matches only at the start, so the message must begin
    // with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    // Reached even when a check above fails, as EXPECT lets the test go on.
    std::remove(path.c_str());
}

TEST(RecordedWordsTest, AMissingFileIsRefused)
{
    std::string error;
    EXPECT_FALSE(rw::Read("/nonexistent/recording.txt", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

} // namespace
} // namespace tarn_test

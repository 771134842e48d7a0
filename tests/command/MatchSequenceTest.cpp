#include "app/command/MatchSequence.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "app/command/CommandStroke.h"
#include "app/command/MatchExpression.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using command_table_detail::InputTestKind;
using command_table_detail::MatchSequence;
using command_table_detail::TestInput;
using tarn_test::kDown;
using tarn_test::kDownRight;
using tarn_test::kK;
using tarn_test::kLeft;
using tarn_test::kP;
using tarn_test::kRight;

using Runs = std::vector<std::pair<std::uint32_t, int>>;

// A stroke, a history (runs of words, oldest first, the last run ending at
// frame 0), the facing and whether the stroke matches at start frame 0 with
// the stroke's own span.
struct StrokeCase {
    const char* m_Name;
    const char* m_Stroke;
    Runs m_History;
    bool m_FlgMirror;
    bool m_FlgMatches;
};

class MatchSequenceTest : public ::testing::Test {
protected:
    void Fill(const Runs& runs)
    {
        m_History.Clear();
        for (const auto& [word, frames] : runs) {
            for (int i = 0; i < frames; ++i) m_History.Push(word);
        }
    }

    bool Matches(const char* strokeText, bool mirror = false, std::uint32_t start = 0)
    {
        const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse(strokeText);
        return MatchSequence(*stroke, m_History, mirror, start, stroke->GetTotalFrames());
    }

    tarn_test::CapturingLog m_Log; // parse reports stay out of the output
    tarn_test::ScopedDefaultRapidFireRates m_Rates;
    AvatarOpHistory m_History;
};

TEST_F(MatchSequenceTest, StrokeCases)
{
    const StrokeCase cases[] = {
        {"quarter circle then press", "2,3,6,p", {{kDown, 1}, {kDownRight, 1}, {kRight, 1}, {kRight | kP, 1}}, false,
         true},
        {"press held on from before", "2,3,6,p", {{kDown, 1}, {kDownRight, 1}, {kRight, 1}, {kRight | kP, 2}}, false,
         false},
        {"press with a direction that is no step", "2,3,6,p", {{kDown, 1}, {kDownRight, 1}, {kLeft | kP, 1}}, false,
         false},
        {"press in neutral after the motion", "2,3,6,p", {{kDown, 1}, {kDownRight, 1}, {kRight, 1}, {kP, 1}}, false,
         true},
        // Each step is taken at the oldest frame of its run, so long runs
        // still fit the span.
        {"long runs", "2,3,6,p", {{kDown, 4}, {kDownRight, 3}, {kRight, 3}, {kRight | kP, 1}}, false, true},
        {"motion older than the span", "2,3,6,p", {{kDown, 1}, {kDownRight, 1}, {kRight, 12}, {kRight | kP, 1}},
         false, false},
        {"2,3,6p never matches with 6 held at the press", "2,3,6p",
         {{kDown, 1}, {kDownRight, 1}, {kRight, 1}, {kRight | kP, 1}}, false, false},
        {"p,k in one frame", "p,k", {{kP | kK, 1}}, false, true},
        {"p|k in one frame", "p|k", {{kP | kK, 1}}, false, false},
        {"p|k a frame apart", "p|k", {{kP, 1}, {kP | kK, 1}}, false, true},
        {"p,k a frame apart", "p,k", {{kP, 1}, {kP | kK, 1}}, false, true},
        {"charge of 8 frames", "[8]^2,p", {{kDown, 8}, {kP, 1}}, false, true},
        {"charge of 7 frames", "[8]^2,p", {{kDown, 7}, {kP, 1}}, false, false},
        {"return to neutral (press prefix)", "!5", {{kRight, 1}, {0, 1}}, false, true},
        {"return to neutral not yet", "!5", {{kRight, 2}}, false, false},
        {"neutral alone: no direction held", "5", {{kRight, 1}, {kP, 1}}, false, true},
        {"neutral alone with a direction held", "5", {{kRight, 1}}, false, false},
        {"neutral after a rapid prefix adds nothing", "/5", {{kRight, 1}}, false, true},
        {"any group: held 6", "<6p>", {{kRight, 2}}, false, true},
        {"any group: pressed p", "<6p>", {{kP, 1}}, false, true},
        {"any group: neither", "<6p>", {{kLeft, 1}}, false, false},
        {"<64> takes either side", "<64>", {{kLeft, 1}}, false, true},
        {"facing left 6 is the left bit", "6", {{kLeft, 1}}, true, true},
        {"facing left 6 is not right", "6", {{kRight, 1}}, true, false},
        {"facing left s6 is still right on the screen", "s6", {{kRight, 1}}, true, true},
        {"facing left s6 is not the left", "s6", {{kLeft, 1}}, true, false},
        {"facing left the motion mirrors", "2,3,6,p", {{kDown, 1}, {tarn_test::Dir(0x20), 1}, {kLeft, 1}, {kP, 1}},
         true, true},
        {"two buttons over three frames", "pk", {{kP, 1}, {kP, 1}, {kP | kK, 1}}, false, true},
        {"two buttons, nothing new now", "pk", {{kK, 1}, {kP | kK, 1}, {kP | kK, 1}}, false, false},
        {"released p", "-p", {{kP, 1}, {0, 1}}, false, true},
        {"not held p", "~p", {{kP, 1}, {0, 1}}, false, true},
    };
    for (const StrokeCase& c : cases) {
        Fill(c.m_History);
        EXPECT_EQ(Matches(c.m_Stroke, c.m_FlgMirror), c.m_FlgMatches) << c.m_Name;
    }
}

TEST_F(MatchSequenceTest, TheNewestStepMustHoldExactlyAtTheStartFrame)
{
    Fill({{kDown, 1}, {kDownRight, 1}, {kRight, 1}, {kRight | kP, 1}, {0, 2}});
    EXPECT_FALSE(Matches("2,3,6,p", false, 0));
    EXPECT_FALSE(Matches("2,3,6,p", false, 1));
    EXPECT_TRUE(Matches("2,3,6,p", false, 2));
}

TEST_F(MatchSequenceTest, APressAtTheLastFrameComparesWithAnEmptyWordBeyondIt)
{
    m_History.Push(kP);
    for (int i = 0; i < 4095; ++i) m_History.Push(0);
    EXPECT_TRUE(TestInput(m_History, false, 4095, kP, InputTestKind::kPress, true));
    EXPECT_FALSE(TestInput(m_History, false, 4096, kP, InputTestKind::kPress, true));
    EXPECT_TRUE(TestInput(m_History, false, 4096, kP, InputTestKind::kNotHeld, true));
    EXPECT_TRUE(TestInput(m_History, false, 0xFFFFFFFFu, kP, InputTestKind::kNotHeld, true));
    EXPECT_TRUE(Matches("p", false, 4095));
}

struct InputTestCase {
    const char* m_Name;
    Runs m_History;
    std::uint32_t m_Mask;
    InputTestKind m_Kind;
    bool m_FlgAll;
    bool m_FlgResult;
};

TEST_F(MatchSequenceTest, InputTestCases)
{
    const InputTestCase cases[] = {
        {"held all", {{kRight | kP, 1}}, 0x10001, InputTestKind::kHeld, true, true},
        {"held all missing one", {{kP, 1}}, 0x10001, InputTestKind::kHeld, true, false},
        {"held any", {{kP, 1}}, 0x10001, InputTestKind::kHeld, false, true},
        {"not held all", {{kP, 1}}, 0x01, InputTestKind::kNotHeld, true, true},
        {"not held any", {{kP, 1}}, 0x10001, InputTestKind::kNotHeld, false, true},
        {"not held any, all there", {{kRight | kP, 1}}, 0x10001, InputTestKind::kNotHeld, false, false},
        {"press any", {{0, 1}, {kK, 1}}, 0x30000, InputTestKind::kPress, false, true},
        {"press any held before", {{kP, 1}, {kP | kK, 1}}, 0x30000, InputTestKind::kPress, false, false},
        {"press all of nothing", {{0, 1}}, 0, InputTestKind::kPress, true, true},
        {"press all, old word", {{kP, 2}}, 0x10000, InputTestKind::kPress, true, false},
        {"press all spread over three frames", {{kP, 1}, {kP | kK, 1}, {kP | kK | 0x40000, 1}}, 0x70000,
         InputTestKind::kPress, true, true},
        {"press all spread over four frames", {{kP, 1}, {kP | kK, 1}, {kP | kK, 1}, {kP | kK | 0x40000, 1}},
         0x70000, InputTestKind::kPress, true, false},
        {"released any", {{kP, 1}, {0, 1}}, 0x30000, InputTestKind::kReleased, false, true},
        {"released all one bit", {{kP, 1}, {kK, 1}}, 0x10000, InputTestKind::kReleased, true, true},
        {"released all several bits, one is enough", {{kP, 1}, {0, 3}}, 0x30000, InputTestKind::kReleased, true,
         true},
        {"released all several bits, too long ago", {{kP, 1}, {0, 4}}, 0x30000, InputTestKind::kReleased, true,
         false},
    };
    for (const InputTestCase& c : cases) {
        Fill(c.m_History);
        EXPECT_EQ(TestInput(m_History, false, 0, c.m_Mask, c.m_Kind, c.m_FlgAll), c.m_FlgResult) << c.m_Name;
    }
}

TEST_F(MatchSequenceTest, AWeakRapidStepPassesOnItsFirstPressAStrongOneNeedsASecond)
{
    // p pressed once at frame 0: 1 hit in 11 frames.
    Fill({{0, 20}, {kP, 1}});
    EXPECT_TRUE(Matches("[10]/p")); // 1/11 >= 4/60
    EXPECT_FALSE(Matches("[10]%p")); // 1/11 < 8/60

    // A second press 5 frames back: 2/11.
    Fill({{0, 20}, {kP, 1}, {0, 4}, {kP, 1}});
    EXPECT_TRUE(Matches("[10]%p"));
}

TEST_F(MatchSequenceTest, RapidRatesComeFromTheProcessWideValues)
{
    Fill({{0, 20}, {kP, 1}});
    command_table_detail::SetRapidFireRates({6.0f, 1.0f});
    EXPECT_FALSE(Matches("[10]/p")); // 1/11 < 6/60
    EXPECT_TRUE(Matches("[10]%p"));
}

TEST_F(MatchSequenceTest, HugeWindowsFinishWithoutWalkingEveryFrame)
{
    Fill({{kP, 1}});
    // Frames beyond the history are all empty: "not held" passes there, a
    // held direction never does, and a rapid step counts them as misses.
    EXPECT_TRUE(Matches("[2147483647]<^2~k>,p")); // a hold step through 2^31 frames
    EXPECT_TRUE(Matches("[2147483647]~k,[3]p"));
    EXPECT_FALSE(Matches("[2147483647]/p"));
    EXPECT_FALSE(Matches("[2147483647]6,p"));
}

} // namespace
} // namespace application

#include "app/command/CommandTable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandTableTestSupport.h"
#include "app/command/AiInputQueue.h"
#include "app/command/AvatarOpHistory.h"
#include "app/command/CommandEventListener.h"

namespace application {
namespace {

using tarn_test::kDown;
using tarn_test::kDownRight;
using tarn_test::kP;
using tarn_test::kRight;

class RecordingListener final : public CommandEventListener {
public:
    void OnCommandEvent(const CommandTable::Entry& entry) override { m_Events.push_back(entry.m_Event); }

    std::vector<int> m_Events;
};

class CommandTableSearchTest : public ::testing::Test, protected tarn_test::CommandTableFixture {
protected:
    std::vector<int> Search(const CommandTable& table, std::uint32_t delay = 0, bool mirror = false)
    {
        RecordingListener listener;
        table.Search(m_History, mirror, delay, listener);
        return listener.m_Events;
    }

    // Whether the one-slot table of this entry reports a stroke that holds
    // at exactly one frame.
    bool Reported(const std::string& entryFields, std::uint32_t heldFrame, std::uint32_t delay)
    {
        CommandTableFixture fixture;
        fixture.Install("command_table_common = { { stroke = '6', event = 1, " + entryFields + " } }");
        m_History.Clear();
        m_History.Push(kRight);
        for (std::uint32_t i = 0; i < heldFrame; ++i) m_History.Push(0);
        return !Search(*fixture.Build(0), delay).empty();
    }

    AvatarOpHistory m_History;
};

struct WindowCase {
    const char* m_Fields;
    std::uint32_t m_Delay;
    std::uint32_t m_HeldFrame;
    bool m_FlgReported;
};

TEST_F(CommandTableSearchTest, TheWindowStartsAtPrecedeInputAndLastsJudgeTimeOrTheDelay)
{
    const WindowCase cases[] = {
        {"PrecedeInput = 0, JudgeTime = 4", 6, 0, true},
        {"PrecedeInput = 0, JudgeTime = 4", 6, 6, true},
        {"PrecedeInput = 0, JudgeTime = 4", 6, 7, false},
        {"PrecedeInput = 0, JudgeTime = 4, NotDelayInput = true", 6, 4, true},
        {"PrecedeInput = 0, JudgeTime = 4, NotDelayInput = true", 6, 5, false},
        {"PrecedeInput = 3, JudgeTime = 2", 0, 2, false},
        {"PrecedeInput = 3, JudgeTime = 2", 0, 3, true},
        {"PrecedeInput = 3, JudgeTime = 2", 0, 5, true},
        {"PrecedeInput = 3, JudgeTime = 2", 0, 6, false},
        {"JudgeTime = 300", 0, 255, true},
        {"JudgeTime = 300", 0, 256, false},
        {"JudgeTime = 0", 300, 255, true},
        {"JudgeTime = 0", 300, 256, false},
        // Negative values are large unsigned ones: a window of 255 frames,
        // and a first frame far beyond the history.
        {"JudgeTime = -1", 0, 255, true},
        {"PrecedeInput = -1, JudgeTime = 4", 0, 0, false},
    };
    for (const WindowCase& c : cases) {
        EXPECT_EQ(Reported(c.m_Fields, c.m_HeldFrame, c.m_Delay), c.m_FlgReported)
            << c.m_Fields << ", delay " << c.m_Delay << ", held at " << c.m_HeldFrame;
    }
}

TEST_F(CommandTableSearchTest, ButtonsHeldFromAnEarlierFrameWidenTheWindowByUpTo10)
{
    // p pressed 10 frames back and held since: without widening the window
    // (JudgeTime 0) holds only frame 0.
    tarn_test::FillHistory(m_History, {{0, 5}, {kP, 11}});
    Install("command_table_common = { { stroke = 'p', event = 1 },"
            "  { stroke = 'p', event = 2, NotDelayInput = true } }");
    EXPECT_EQ(Search(*Build(0)), (std::vector<int>{1}));

    // Pressed 11 frames back: still out of reach.
    tarn_test::FillHistory(m_History, {{0, 5}, {kP, 12}});
    EXPECT_TRUE(Search(*Build(0)).empty());
}

TEST_F(CommandTableSearchTest, LimitHoldExpandTakesTheWideningOutOfTheSpan)
{
    // p pressed 10 frames back and held, 6 three frames before that: the
    // widened window reaches the press, and the span of 12 the 6; cut by
    // the widening of 10 it does not.
    tarn_test::FillHistory(m_History, {{0, 5}, {kRight, 1}, {0, 2}, {kP, 11}});
    Install("command_table_common = { { stroke = '[6]6,p', event = 1 },"
            "  { stroke = '[6]6,p', event = 2, LimitHoldExpand = true } }");
    EXPECT_EQ(Search(*Build(0)), (std::vector<int>{1}));
}

TEST_F(CommandTableSearchTest, LimitHoldExpandWidensByNoMoreThanTheSpan)
{
    // p pressed 4 frames back and held: a widening of 5 reaches it, the
    // widening cut to the stroke's span of 3 does not.
    tarn_test::FillHistory(m_History, {{0, 5}, {kP, 5}});
    Install("command_table_common = { { stroke = 'p', event = 3 },"
            "  { stroke = 'p', event = 4, LimitHoldExpand = true } }");
    EXPECT_EQ(Search(*Build(0)), (std::vector<int>{3}));
}

TEST_F(CommandTableSearchTest, EveryMatchingSlotIsReportedOnceInTableOrder)
{
    tarn_test::FillHistory(m_History, {{kDown, 1}, {kDownRight, 1}, {kRight, 1}, {kRight | kP, 1}});
    Install("command_table_common = { { stroke = 'p', event = 9, JudgeTime = 10 },"
            "  { stroke = 'k', event = 8 }, { stroke = '', event = 6 } }\n"
            "command_table_01 = { { stroke = '2,3,6,p', event = 7, JudgeTime = 10 } }");
    EXPECT_EQ(Search(*Build(1)), (std::vector<int>{9, 7}));
}

TEST_F(CommandTableSearchTest, TheFacingMirrorsTheStroke)
{
    tarn_test::FillHistory(m_History, {{tarn_test::kLeft, 1}});
    Install("command_table_common = { { stroke = '6', event = 1 } }");
    EXPECT_TRUE(Search(*Build(0), 0, false).empty());
    EXPECT_EQ(Search(*Build(0), 0, true), (std::vector<int>{1}));
}

TEST_F(CommandTableSearchTest, ATableBuiltBeforeTheFileRanReportsNothingAndQueuesNothing)
{
    tarn_test::FillHistory(m_History, {{kP, 1}});
    const auto table = Build(0);
    EXPECT_TRUE(Search(*table).empty());
    AiInputQueue queue;
    table->InputCommandByName(queue, "anything", 0);
    EXPECT_TRUE(queue.IsEmpty());
}

std::vector<std::uint32_t> QueuedWords(const AiInputQueue& queue)
{
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = queue.m_ReadIndex; i != queue.m_WriteIndex; i = (i + 1) & AiInputQueue::kIndexMask) {
        words.push_back(queue.m_Words[i]);
    }
    return words;
}

TEST_F(CommandTableSearchTest, InputCommandByNameQueuesTheStrokeOfTheNamesShortestEntry)
{
    Install("command_table_common = { { NAME = 'hadou', stroke = '2,3,6,p', event = 1 },"
            "  { NAME = 'hadou', stroke = '2,3,6,p,p', event = 2 }, { NAME = 'dash', stroke = '6|6', event = 3 } }");
    const auto table = Build(0);
    AiInputQueue queue;
    table->InputCommandByName(queue, "hadou", 0);
    std::vector<std::uint32_t> expected = {0x40, 0x80, 0x01, 0};
    expected.insert(expected.end(), 11, 0x10000);
    EXPECT_EQ(QueuedWords(queue), expected);

    AiInputQueue other;
    table->InputCommandByName(other, "absent", 0);
    table->InputCommandByName(other, nullptr, 0);
    EXPECT_TRUE(other.IsEmpty());
}

// A modder's table may nest stroke groups without end: the parsed stroke
// keeps 32 levels, and building, searching and destroying the table stay
// within the stack.
TEST_F(CommandTableSearchTest, AStrokeNestedBeyondTheLimitStillMatches)
{
    std::string stroke;
    for (int i = 0; i < 100000; ++i) stroke += "(6";
    Install("command_table_common = { { stroke = '" + stroke + "p', event = 7 } }");
    const auto table = Build(0);
    EXPECT_TRUE(m_Log.Contains("group nested too deeply"));
    m_History.Push(kRight);
    EXPECT_TRUE(Search(*table).empty());
    m_History.Push(kRight | kP);
    EXPECT_EQ(Search(*table), std::vector<int>{7});
}

} // namespace
} // namespace application

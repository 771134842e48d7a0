/*
 * Feeds command strings to CommandStroke::Parse and checks the condition tree of each step, the
 * windows and their total, and the words that EmitInputs queues for playback. Steps are stored
 * newest first, so index 0 is the last step of the text, while playback runs oldest first. In the
 * masks the low byte holds directions, the next byte screen directions, and buttons start at
 * 0x10000. Malformed text is expected to be logged without stopping the parse.
 */
#include "app/command/CommandStroke.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command/AiInputQueue.h"
#include "app/command/ComplexMatchExpression.h"
#include "app/command/SimpleMatchExpression.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using command_table_detail::ComplexMatchExpression;
using command_table_detail::MatchExpression;
using command_table_detail::SimpleMatchExpression;
using Mode = SimpleMatchExpression::Mode;

// The any flag tells whether one bit of the mask is enough or all of them are needed, so "pk" and
// "<pk>" share a mask but differ in the flag.
struct SimpleShape {
    Mode m_Mode;
    bool m_FlgAny;
    std::uint32_t m_Mask;
};

const SimpleMatchExpression* AsSimple(const MatchExpression& expression)
{
    return dynamic_cast<const SimpleMatchExpression*>(&expression);
}

const ComplexMatchExpression* AsComplex(const MatchExpression& expression)
{
    return dynamic_cast<const ComplexMatchExpression*>(&expression);
}

// A failed ASSERT leaves only this helper, not the calling test, so the text in each message is
// what identifies the case.
void ExpectSimple(const MatchExpression& expression, const SimpleShape& shape, const std::string& text)
{
    const SimpleMatchExpression* simple = AsSimple(expression);
    ASSERT_NE(simple, nullptr) << text;
    EXPECT_EQ(simple->GetMode(), shape.m_Mode) << text;
    EXPECT_EQ(simple->IsAny(), shape.m_FlgAny) << text;
    EXPECT_EQ(simple->GetMask(), shape.m_Mask) << text;
}

// One step's text and the single condition it must become.
struct SimpleStepCase {
    const char* m_Text;
    SimpleShape m_Shape;
};

TEST(CommandStrokeTest, TokensBecomeOneConditionWithModeAnyFlagAndMask)
{
    // A bare direction is held and a bare button is pressed; a prefix replaces that mode. The
    // letters b, d, f and u each cover three neighbouring directions: d is 1, 2 and 3, so 0x20 |
    // 0x40 | 0x80 = 0xE0 with the any flag. The neutral token tests the whole 0xFFFF range and so
    // turns the mode round: plain 5 means nothing held, while ~5 means anything held.
    const SimpleStepCase cases[] = {
        {"6", {SimpleMatchExpression::kModeHeld, false, 0x01}},
        {"2", {SimpleMatchExpression::kModeHeld, false, 0x40}},
        {"!3", {SimpleMatchExpression::kModePress, false, 0x80}},
        {"-4", {SimpleMatchExpression::kModeReleased, false, 0x10}},
        {"~8", {SimpleMatchExpression::kModeNotHeld, false, 0x04}},
        {"^1", {SimpleMatchExpression::kModeHoldThroughWindow, false, 0x20}},
        {"p", {SimpleMatchExpression::kModePress, false, 0x10000}},
        {"?K", {SimpleMatchExpression::kModeHeld, false, 0x80000}},
        {"/P", {SimpleMatchExpression::kModeWeakRapid, false, 0x40000}},
        {"%Z", {SimpleMatchExpression::kModeStrongRapid, false, 0x100000}},
        {"pk", {SimpleMatchExpression::kModePress, false, 0x30000}},
        {"s6", {SimpleMatchExpression::kModeHeld, false, 0x100}},
        {"s9", {SimpleMatchExpression::kModeHeld, false, 0x200}},
        {"s7", {SimpleMatchExpression::kModeHeld, false, 0x800}},
        {"s4", {SimpleMatchExpression::kModeHeld, false, 0x1000}},
        {"s1", {SimpleMatchExpression::kModeHeld, false, 0x2000}},
        {"s3", {SimpleMatchExpression::kModeHeld, false, 0x8000}},
        {"s2", {SimpleMatchExpression::kModeHeld, false, 0x40}}, // the s is dropped
        {"b", {SimpleMatchExpression::kModeHeld, true, 0x38}},
        {"d", {SimpleMatchExpression::kModeHeld, true, 0xE0}},
        {"f", {SimpleMatchExpression::kModeHeld, true, 0x83}},
        {"u", {SimpleMatchExpression::kModeHeld, true, 0x0E}},
        // The neutral token by the direction mode.
        {"5", {SimpleMatchExpression::kModeNotHeld, false, 0xFFFF}},
        {"n", {SimpleMatchExpression::kModeNotHeld, false, 0xFFFF}},
        {"!5", {SimpleMatchExpression::kModeReleased, true, 0xFFFF}},
        {"-n", {SimpleMatchExpression::kModePress, true, 0xFFFF}},
        {"~5", {SimpleMatchExpression::kModeHeld, true, 0xFFFF}},
        {"^5", {SimpleMatchExpression::kModeNotHeld, false, 0xFFFF}},
        {"/5", {SimpleMatchExpression::kModePress, false, 0}}, // nothing: always true
        {"<64>", {SimpleMatchExpression::kModeHeld, true, 0x11}},
        {"-(pk)", {SimpleMatchExpression::kModeReleased, false, 0x30000}},
    };
    tarn_test::CapturingLog log;
    for (const SimpleStepCase& c : cases) {
        const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse(c.m_Text);
        ASSERT_EQ(stroke->GetStepCount(), 1u) << c.m_Text;
        ExpectSimple(*stroke->GetSteps()[0].m_Expression, c.m_Shape, c.m_Text);
    }
}

TEST(CommandStrokeTest, StepsAreKeptNewestFirstWithTheirWindowsAndBars)
{
    // Five steps come out of this text, because "|" and a window in mid-step also start a new one.
    // The bar belongs to the step that follows it, here 6 and k. The 8 applies to p, and the 0
    // before k brings back the default of 3. The total is 3 + 8 + 3 + 3 + 3 = 20.
    const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse("2,3|6[8]p,[|0]k");
    const std::vector<CommandStroke::Step>& steps = stroke->GetSteps();
    ASSERT_EQ(steps.size(), 5u);
    const std::uint32_t masks[] = {0x20000, 0x10000, 0x01, 0x80, 0x40};
    const std::uint32_t windows[] = {3, 8, 3, 3, 3};
    const bool bars[] = {true, false, true, false, false};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(AsSimple(*steps[i].m_Expression)->GetMask(), masks[i]) << i;
        EXPECT_EQ(steps[i].m_Window, windows[i]) << i;
        EXPECT_EQ(steps[i].m_FlgBar, bars[i]) << i;
    }
    EXPECT_EQ(stroke->GetTotalFrames(), 20u);
}

TEST(CommandStrokeTest, AWindowCarriesOverToTheFollowingSteps)
{
    // The window is written once but stays in force after the comma, so p gets 8 as well and the
    // total is 16.
    const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse("[8]^2,p");
    ASSERT_EQ(stroke->GetStepCount(), 2u);
    EXPECT_EQ(stroke->GetSteps()[0].m_Window, 8u);
    EXPECT_EQ(stroke->GetSteps()[1].m_Window, 8u);
    EXPECT_TRUE(stroke->GetSteps()[1].m_Expression->IsHoldStep());
    EXPECT_EQ(stroke->GetTotalFrames(), 16u);
}

TEST(CommandStrokeTest, EmptyTextGivesNoSteps)
{
    EXPECT_EQ(CommandStroke::Parse("")->GetStepCount(), 0u);
    // A window alone does not make a step; a condition has to follow it.
    EXPECT_EQ(CommandStroke::Parse("[5]")->GetStepCount(), 0u);
    EXPECT_EQ(CommandStroke::Parse("")->GetTotalFrames(), 0u);
}

TEST(CommandStrokeTest, SimpleConditionsMergeAndMoveToTheFrontBeforeGroups)
{
    // 6 and 3 merge into one held condition (moved to the front when 3
    // joins), p stands alone; then the "(" group, whose two presses merge
    // into one condition.
    const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse("6p3(!4k)");
    const ComplexMatchExpression* all = AsComplex(*stroke->GetSteps()[0].m_Expression);
    ASSERT_NE(all, nullptr);
    EXPECT_FALSE(all->IsOr());
    ASSERT_EQ(all->GetChildren().size(), 3u);
    // Held 6 and held 3 share a mode, so their bits join: 0x01 | 0x80 = 0x81.
    ExpectSimple(*all->GetChildren()[0], {SimpleMatchExpression::kModeHeld, false, 0x81}, "6p3 first");
    ExpectSimple(*all->GetChildren()[1], {SimpleMatchExpression::kModePress, false, 0x10000}, "6p3 second");
    // "!" makes the 4 a press like k, so both fit in one condition, 0x10 | 0x20000, and the inner
    // group is replaced by it.
    ExpectSimple(*all->GetChildren()[2], {SimpleMatchExpression::kModePress, false, 0x20010}, "(!4k)");
    EXPECT_TRUE(all->IsButtonPress());
}

TEST(CommandStrokeTest, AnAnyGroupOfADirectionAndAButtonIsAnOrGroupInMovedToFrontOrder)
{
    const std::unique_ptr<CommandStroke> sixP = CommandStroke::Parse("<6p>");
    const ComplexMatchExpression* group = AsComplex(*sixP->GetSteps()[0].m_Expression);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->IsOr());
    ASSERT_EQ(group->GetChildren().size(), 2u);
    ExpectSimple(*group->GetChildren()[0], {SimpleMatchExpression::kModePress, true, 0x10000}, "<6p> first");
    ExpectSimple(*group->GetChildren()[1], {SimpleMatchExpression::kModeHeld, true, 0x01}, "<6p> second");
    // An OR group plays back its first child.
    EXPECT_EQ(group->GetInputMask(), 0x10000u);
    // Reversing the text reverses the children, and with them the word that is played back: the
    // direction came last and is now in front.
    EXPECT_EQ(CommandStroke::Parse("<p6>")->GetSteps()[0].m_Expression->GetInputMask(), 0x01u);
}

TEST(CommandStrokeTest, AGroupKeepsTheModesAtItsOpeningAndTakesItsKindFromItsChildren)
{
    // The prefix before the parenthesis reaches both tokens inside. They then share one mode and
    // merge into 0x40 | 0x10000; without that, the direction would be held and the button pressed,
    // which cannot merge.
    const std::unique_ptr<CommandStroke> held = CommandStroke::Parse("^(2p)");
    const MatchExpression& expression = *held->GetSteps()[0].m_Expression;
    ExpectSimple(expression, {SimpleMatchExpression::kModeHoldThroughWindow, false, 0x10040}, "^(2p)");
    EXPECT_TRUE(expression.IsHoldStep());
    EXPECT_FALSE(expression.IsButtonPress());

    // One rapid button is enough to make the whole group a rapid step, even next to a plain held
    // direction.
    EXPECT_TRUE(CommandStroke::Parse("(6/p)")->GetSteps()[0].m_Expression->IsWeakRapidStep());
    EXPECT_TRUE(CommandStroke::Parse("(6%p)")->GetSteps()[0].m_Expression->IsStrongRapidStep());
    EXPECT_TRUE(CommandStroke::Parse("(6p)")->GetSteps()[0].m_Expression->IsButtonPress());
}

struct InputMaskCase {
    const char* m_Text;
    std::uint32_t m_Mask;
};

TEST(CommandStrokeTest, InputMaskIsAWordThatPlaysTheCondition)
{
    // Playback needs one concrete word that satisfies the condition, not the full mask. "d"
    // accepts 0xE0 but plays 0x40, and "~6" plays nothing because it only asks for an absence.
    // "(3)(6)" would give 0x81, and dropping the straight 6 leaves 0x80.
    const InputMaskCase cases[] = {
        {"6", 0x01},
        {"~6", 0},
        {"pk", 0x30000},
        {"d", 0x40},         // a direction group plays as its straight direction
        {"f", 0x01},
        {"<pk>", 0x10000},   // lowest button of an any-condition
        {"3p", 0x10080},     // all of: the OR of the children
        {"(3)(6)", 0x80},    // a diagonal drops the straight directions
        {"5", 0},
        {"<s6s4>", 0},       // screen 6 and 4 count as playback diagonals
    };
    for (const InputMaskCase& c : cases) {
        EXPECT_EQ(CommandStroke::Parse(c.m_Text)->GetSteps()[0].m_Expression->GetInputMask(), c.m_Mask) << c.m_Text;
    }
}

TEST(CommandStrokeTest, ParseProblemsAreLoggedAndParsingGoesOn)
{
    tarn_test::CapturingLog log;
    // A blank (modes stay in force), an unknown letter, a step of no
    // conditions, a group closed by the step's end and a window without a
    // count.
    const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse("- 6,x,(2p,[x]k");
    // Index 3 is the first step of the text. The blank does not reset the "-", so its 6 is still a
    // release. The step "x" is kept with an empty mask, which leaves the positions of the other
    // steps unchanged, and "[x]" leaves the window at 3.
    ASSERT_EQ(stroke->GetStepCount(), 4u);
    ExpectSimple(*stroke->GetSteps()[3].m_Expression, {SimpleMatchExpression::kModeReleased, false, 0x01}, "- 6");
    ExpectSimple(*stroke->GetSteps()[2].m_Expression, {SimpleMatchExpression::kModePress, false, 0}, "x");
    EXPECT_NE(AsComplex(*stroke->GetSteps()[1].m_Expression), nullptr);
    EXPECT_EQ(stroke->GetSteps()[0].m_Window, 3u);
    EXPECT_TRUE(log.Contains("unknown character ' '"));
    EXPECT_TRUE(log.Contains("unknown character 'x'"));
    EXPECT_TRUE(log.Contains("step without conditions"));
    EXPECT_TRUE(log.Contains("group without ')'"));
    EXPECT_TRUE(log.Contains("window without a count"));
}

// A single condition has depth 0, and a group is one deeper than its deepest child. The recursion
// relies on the parser's nesting limit to stay shallow.
int GroupDepth(const MatchExpression& expression)
{
    const ComplexMatchExpression* group = AsComplex(expression);
    if (!group) return 0;
    int deepest = 0;
    for (const auto& child : group->GetChildren()) deepest = std::max(deepest, GroupDepth(*child));
    return deepest + 1;
}

std::size_t CountOf(const std::string& text, const std::string& fragment)
{
    std::size_t count = 0;
    // Searching on from at + 1 would also count overlapping matches.
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

// Each "(6" opens a group of a held 6 and the next group (the deepest one
// holds the 6 and the p). Openers beyond 32 levels are skipped (logged once
// per stroke, in any number of steps) and their 6 joins the deepest group.
TEST(CommandStrokeTest, GroupsNestAtMost32Deep)
{
    struct NestingCase {
        int m_Openers;
        int m_Steps;
        int m_Depth;
        std::size_t m_TooDeepLines;
    };
    // At 33 openers the depth stays at 32 and one line is logged; 100000 openers change neither
    // number. The last row has two steps of 40 openers and still expects a single line, so the
    // report is per stroke and not per step.
    for (const NestingCase& c : {NestingCase{31, 1, 31, 0}, NestingCase{32, 1, 32, 0}, NestingCase{33, 1, 32, 1},
                                 NestingCase{100000, 1, 32, 1}, NestingCase{40, 2, 32, 1}}) {
        tarn_test::CapturingLog log;
        std::string step;
        for (int i = 0; i < c.m_Openers; ++i) step += "(6";
        step += "p";
        std::string text = step;
        for (int i = 1; i < c.m_Steps; ++i) text += "," + step;
        const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse(text);
        ASSERT_EQ(stroke->GetStepCount(), static_cast<std::size_t>(c.m_Steps)) << c.m_Openers;
        EXPECT_EQ(GroupDepth(*stroke->GetSteps()[0].m_Expression), c.m_Depth) << c.m_Openers;
        // Counts this one message only, since the groups are never closed and that is logged with
        // a different text.
        EXPECT_EQ(CountOf(log.GetText(), "group nested too deeply"), c.m_TooDeepLines) << c.m_Openers;
    }
}

TEST(CommandStrokeTest, AWindowBeyond31BitsIsRefusedAndTotalsDoNotWrap)
{
    tarn_test::CapturingLog log;
    // The number does not fit in 31 bits, so the window keeps its default of 3.
    EXPECT_EQ(CommandStroke::Parse("[99999999999]6")->GetSteps()[0].m_Window, 3u);
    EXPECT_TRUE(log.Contains("window too large"));
    // The window carries over to all three steps. Their sum, 3 * 2147483647 = 6442450941, does not
    // fit in 32 bits, and the total stops at 0xFFFFFFFF instead of wrapping to a small number.
    const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse("[2147483647]6,6,6");
    EXPECT_EQ(stroke->GetSteps()[0].m_Window, 0x7FFFFFFFu);
    EXPECT_EQ(stroke->GetTotalFrames(), 0xFFFFFFFFu);
}

// Walks from the read index to the write index without consuming anything. The mask wraps the
// index at the end of the array, and equal indices mean an empty queue.
std::vector<std::uint32_t> QueuedWords(const AiInputQueue& queue)
{
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = queue.m_ReadIndex; i != queue.m_WriteIndex; i = (i + 1) & AiInputQueue::kIndexMask) {
        words.push_back(queue.m_Words[i]);
    }
    return words;
}

TEST(CommandStrokeTest, EmitInputsPlaysTheStrokeOldestStepFirst)
{
    AiInputQueue queue;
    CommandStroke::Parse("2,3,6,p")->EmitInputs(queue, 0);
    std::vector<std::uint32_t> expected = {0x40, 0x80, 0x01, 0};
    // The three directions take one word each. The base word, here 0, comes before the button, so
    // the button goes from up to down. The 11 words of p are its own frame and 10 extra ones.
    expected.insert(expected.end(), 11, 0x10000);
    EXPECT_EQ(QueuedWords(queue), expected);
}

TEST(CommandStrokeTest, EmitInputsGivesHoldAndRapidStepsTheirWindowAndWordsWithoutDirectionTheBase)
{
    AiInputQueue queue;
    // The held 2 fills its window of 4 and keeps its own direction, so the base 0x10 is not mixed
    // in. The gap word is the bare base, and p becomes 0x10000 | 0x10.
    CommandStroke::Parse("[4]^2,p")->EmitInputs(queue, 0x10);
    // Two steps: the final button gets no 10 extra frames; p takes the
    // base word's direction.
    EXPECT_EQ(QueuedWords(queue), (std::vector<std::uint32_t>{0x40, 0x40, 0x40, 0x40, 0x10, 0x10010}));

    AiInputQueue rapid;
    // A rapid step also lasts for its window, 3 words, and here no base word is put in front of
    // the button.
    CommandStroke::Parse("[3]/p")->EmitInputs(rapid, 0);
    EXPECT_EQ(QueuedWords(rapid), (std::vector<std::uint32_t>{0x10000, 0x10000, 0x10000}));
}

TEST(CommandStrokeTest, AFullQueueKeepsTheOldestWordsOfTheStroke)
{
    AiInputQueue queue;
    queue.m_ReadIndex = 0;
    // One slot stays free so that a full queue differs from an empty one. Slots 4092 to 4094 are
    // filled, the write index reaches 4095, and one more step would meet the read index at 0. The
    // three directions fit and the button is dropped.
    queue.m_WriteIndex = 4092; // room for three words
    CommandStroke::Parse("2,3,6,p")->EmitInputs(queue, 0);
    EXPECT_TRUE(queue.IsFull());
    EXPECT_EQ(queue.m_Words[4092], 0x40u);
    EXPECT_EQ(queue.m_Words[4093], 0x80u);
    EXPECT_EQ(queue.m_Words[4094], 0x01u);
}

TEST(CommandStrokeTest, AHugeHoldWindowFillsTheScratchStackAndNoMore)
{
    AiInputQueue queue;
    // The window asks for 2147483647 words, but 4095 arrive, which is also the most an empty queue
    // can hold. The hold must be cut off while it is being built, not only when it is queued.
    CommandStroke::Parse("[2147483647]^2")->EmitInputs(queue, 0);
    EXPECT_EQ(QueuedWords(queue).size(), 4095u);
}

} // namespace
} // namespace application

/*
 * Checks how a ScriptAI turns commands into the input words its fighter takes, frame by frame. The
 * tests load a script, make an AI, queue commands with PushCommand and compare what PopInput hands
 * out with the expected words. Resume stands for a passing frame: it runs the script's coroutine
 * and lets the counters grow, while taking a word resets the counters of what it holds. Those
 * counters decide how many neutral words go in front of a new command, so the order of Resume,
 * PushCommand and PopInput matters in each test. Later tests cover the command history, the
 * coroutine's life, distance and the list of AIs.
 */
#include "app/ai/ScriptAI.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AiTestSupport.h"
#include "app/anim/CheatSwitches.h"
#include "app/command/CommandTable.h"
#include "app/command/CommandTableFactory.h"
#include "app/core/Renderer.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ai_detail::ScriptAI;

// A script whose coroutine only yields, so that a resume is one empty frame.
constexpr const char* kIdleScript =
    "function SetAvatar(own, opponent) end\n"
    "function AIThread(work, memory) while true do coroutine.yield() end end\n";

// Option numbers for PushCommand's second argument. To a fighter facing right they arrive as the
// words 0, 0x01, 0x10, 0x80 and 0x04, in the order below.
constexpr int kOptionNone = 0;
constexpr int kOptionForward = 1;
constexpr int kOptionBackward = 2;
constexpr int kOptionDownForward = 5;
constexpr int kOptionUp = 8;

class ScriptAITest : public tarn_test::AiFixture {
protected:
    // An AI of side 0 whose counters have passed ten frames without any
    // word, as the pad rules assume.
    ScriptAI& MakeSettledAi(int side = 0)
    {
        // Scripts must be loaded before the AI is made, since making it already runs the coroutine
        // to its first yield. A script the test loaded itself is kept.
        if (!Factory().IsLoaded()) RunScripts(kIdleScript);
        ScriptAI& ai = MakeAi(side);
        for (int i = 0; i < 12; ++i) ai.Resume();
        return ai;
    }

    // The demo command table for both fighters: side 0 plays fighter 00,
    // side 1 fighter 01.
    void InstallDemoCommands()
    {
        CommandTableFactory& factory = CommandTableFactory::GetInstance();
        factory.Prepare(m_State, Renderer::GetInstance());
        factory.Install(tarn_test::ReadDataFile("fighter/command_table.lua"));
        // A failed ASSERT leaves only this helper: the avatars would stay unset and the calling
        // test would run on.
        ASSERT_TRUE(factory.IsLoaded());
        Player(0).SetAvatar(0, -1, false);
        Player(1).SetAvatar(1, -1, false);
    }

    // The words the command table writes for a command of side's fighter.
    std::vector<std::uint32_t> CommandWords(int side, const char* name, std::uint32_t direction = 0)
    {
        // Written straight from the table into a fresh queue, so the result has neither the
        // neutral words nor the mirroring that ScriptAI adds. Tests can build their expected
        // sequences from it without knowing the table's contents.
        AiInputQueue queue;
        Player(side).GetCommandTable().InputCommandByName(queue, name, direction);
        std::vector<std::uint32_t> words;
        // The indices wrap through the mask, so the write index may be the smaller one; the loop
        // has to end on equality, and equal indices mean an empty queue.
        for (std::uint32_t i = queue.m_ReadIndex; i != queue.m_WriteIndex; i = (i + 1) & AiInputQueue::kIndexMask) {
            words.push_back(queue.m_Words[i]);
        }
        return words;
    }

    static std::vector<std::uint32_t> Concat(std::vector<std::vector<std::uint32_t>> parts)
    {
        std::vector<std::uint32_t> words;
        for (const auto& part : parts) words.insert(words.end(), part.begin(), part.end());
        return words;
    }
    static std::vector<std::uint32_t> Neutral(int count) { return std::vector<std::uint32_t>(count, 0u); }
};

// Mirroring swaps left and right in the low byte and repeats that byte in the one above: 0x01
// becomes 0x10 and arrives as 0x1010. Up, 0x04, has no side to swap and is only repeated, as
// 0x0404.
TEST_F(ScriptAITest, WordsArriveMirroredWhileTheFighterFacesLeft)
{
    struct Case {
        int option;
        std::uint32_t facingRight;
        std::uint32_t facingLeft;
    };
    const Case cases[] = {
        {kOptionForward, 0x01, 0x1010},
        {kOptionUp, 0x04, 0x0404},
        {kOptionDownForward, 0x80, 0x2020},
        {kOptionBackward, 0x10, 0x0101},
    };
    for (const Case& c : cases) {
        for (const bool facingLeft : {false, true}) {
            PlaceFighters(facingLeft ? 100.0f : -100.0f, facingLeft ? -100.0f : 100.0f);
            // A new AI for each case, so that words and counters left by the previous one cannot
            // add neutral frames.
            ScriptAI& ai = MakeSettledAi();
            ai.PushCommand(nullptr, c.option);
            ai.PopInput();
            EXPECT_EQ(ai.GetInput(), facingLeft ? c.facingLeft : c.facingRight) << c.option << " " << facingLeft;
        }
    }
    // Button and higher bits stay where they are.
    EXPECT_EQ(ScriptAI::MirrorWord(0x30001u), 0x31010u);
    // 0x40 is its own mirror image, so only the repeated byte is added.
    EXPECT_EQ(ScriptAI::MirrorWord(0x40u), 0x4040u);
}

TEST_F(ScriptAITest, AtTheSameSpotTheFacingAtTheFramesStartDecidesTheMirroring)
{
    // With equal positions neither side counts as the right one and both bodies are placed
    // unflipped, which leaves m_FlipOnNewFrame as the only thing that differs between the two
    // rounds.
    PlaceFighters(50.0f, 50.0f);
    ScriptAI& ai = MakeSettledAi();
    for (const bool flipped : {true, false}) {
        Player(0).m_FlipOnNewFrame = flipped;
        // Both rounds push the same option, so no neutral word comes between them although the
        // words taken are mirror images of each other.
        ai.PushCommand(nullptr, kOptionForward);
        ai.PopInput();
        EXPECT_EQ(ai.GetInput(), flipped ? 0x1010u : 0x01u) << flipped;
    }
}

TEST_F(ScriptAITest, AnEmptyBufferYieldsNeutralWhileTheCountersGrow)
{
    RunScripts(kIdleScript);
    // Not a settled AI: the counters have to start from zero for the frame numbers to match.
    ScriptAI& ai = MakeAi(0);
    for (int frame = 1; frame <= 3; ++frame) {
        ai.Resume();
        ai.PopInput();
        EXPECT_EQ(ai.GetInput(), 0u);
        EXPECT_EQ(ai.GetFramesSinceButton(), frame);
        EXPECT_EQ(ai.GetFramesSinceForward(), frame);
        EXPECT_EQ(ai.GetFramesSinceBack(), frame);
        EXPECT_EQ(ai.GetFramesSinceDirection(), frame);
    }
    // Taking a word resets the counters of what it holds.
    ai.PushCommand(nullptr, kOptionForward);
    // The back counter stands at 3, beyond the two frames a turn waits for, so the forward word
    // comes out at once. No Resume follows, which is why the untouched counters still read 3.
    ai.PopInput();
    EXPECT_EQ(ai.GetFramesSinceForward(), 0);
    EXPECT_EQ(ai.GetFramesSinceDirection(), 0);
    EXPECT_EQ(ai.GetFramesSinceBack(), 3);
    EXPECT_EQ(ai.GetFramesSinceButton(), 3);
}

// A turn between forward and backward costs two neutral words; repeating a direction or leaving
// neutral costs none.
TEST_F(ScriptAITest, DirectionsAreKeptApartByNeutralWordsOnlyWhenTheyTurn)
{
    struct Case {
        const char* name;
        std::vector<int> options;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {"forward twice", {kOptionForward, kOptionForward}, {0x01, 0x01}},
        {"forward then backward", {kOptionForward, kOptionBackward}, {0x01, 0, 0, 0x10}},
        {"backward then forward", {kOptionBackward, kOptionForward}, {0x10, 0, 0, 0x01}},
        {"neutral then up", {kOptionNone, kOptionUp}, {0, 0x04}},
    };
    for (const Case& c : cases) {
        ScriptAI& ai = MakeSettledAi();
        for (const int option : c.options) ai.PushCommand(nullptr, option);
        std::vector<std::uint32_t> expected = c.words;
        // An empty queue yields 0, so one extra word shows that no further input follows the
        // expected ones.
        expected.push_back(0);
        EXPECT_EQ(TakeWords(ai, static_cast<int>(expected.size())), expected) << c.name;
    }
}

TEST_F(ScriptAITest, ATurnRightAfterTakingTheOtherDirectionWaitsOutTwoFrames)
{
    ScriptAI& ai = MakeSettledAi();
    ai.PushCommand(nullptr, kOptionBackward);
    ai.PopInput();
    // Resume, not PopInput, moves the back counter from 0 to 1. Without this call two neutral
    // words would come first.
    ai.Resume();
    // One frame has passed since the back word: one more neutral frame.
    ai.PushCommand(nullptr, kOptionForward);
    EXPECT_THAT(TakeWords(ai, 3), ElementsAre(0u, 0x01u, 0u));
}

TEST_F(ScriptAITest, CommandsAfterButtonsGetTheirNeutralFrames)
{
    InstallDemoCommands();
    const std::vector<std::uint32_t> strike = CommandWords(0, "double strike");
    const std::vector<std::uint32_t> fireball = CommandWords(0, "fireball");
    ASSERT_FALSE(strike.empty());
    // The waits below depend on the strike ending with a button; otherwise the cases would not
    // exercise the rule for commands after buttons.
    ASSERT_TRUE(strike.back() & ScriptAI::kButtons);
    ASSERT_GT(fireball.size(), 3u);

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> commands;
        std::vector<std::uint32_t> words;
    };
    // After a button a direction waits ten neutral frames and another button five; a long command
    // after a direction waits fourteen. An unknown name queues nothing, not even neutral words.
    const Case cases[] = {
        {"forward after a button", {{"double strike", 0}, {nullptr, kOptionForward}},
         Concat({strike, Neutral(10), {0x01}})},
        {"backward after a button", {{"double strike", 0}, {nullptr, kOptionBackward}},
         Concat({strike, Neutral(10), {0x10}})},
        {"button after button", {{"double strike", 0}, {"double strike", 0}}, Concat({strike, Neutral(5), strike})},
        {"long command after forward", {{nullptr, kOptionForward}, {"fireball", 0}},
         Concat({{0x01}, Neutral(14), fireball})},
        {"unknown command", {{nullptr, kOptionForward}, {"no such command", 0}}, {0x01}},
    };
    for (const Case& c : cases) {
        ScriptAI& ai = MakeSettledAi();
        for (const auto& [name, option] : c.commands) ai.PushCommand(name, option);
        std::vector<std::uint32_t> expected = c.words;
        expected.push_back(0);
        EXPECT_EQ(TakeWords(ai, static_cast<int>(expected.size())), expected) << c.name;
    }
}

TEST_F(ScriptAITest, AButtonRightAfterTakingAButtonWaitsOutFiveFrames)
{
    InstallDemoCommands();
    const std::vector<std::uint32_t> strike = CommandWords(0, "double strike");
    ScriptAI& ai = MakeSettledAi();
    ai.PushCommand("double strike", 0);
    TakeWords(ai, static_cast<int>(strike.size()));
    // TakeWords does not resume, so the button counter is still 0 here. Two frames pass, leaving 5
    // - 2 = 3 neutral words before the second strike.
    ai.Resume();
    ai.Resume();
    ai.PushCommand("double strike", 0);
    EXPECT_EQ(TakeWords(ai, static_cast<int>(strike.size()) + 3), Concat({Neutral(3), strike}));
}

TEST_F(ScriptAITest, ADirectionWithAHeldButtonIsRepeatedFourTimes)
{
    InstallDemoCommands();
    // Fighter 01's "heavy double" presses the two strong buttons, which
    // mark a held press; queued with a direction it is held four more frames.
    const std::vector<std::uint32_t> heavy = CommandWords(1, "heavy double", 0x01);
    // CommandWords hands the table the direction word 0x01 itself, whereas PushCommand gets option
    // 1 and must arrive at the same word.
    ASSERT_FALSE(heavy.empty());
    ASSERT_TRUE(heavy.back() & 0xC0000);
    ASSERT_TRUE(heavy.back() & 0x01);
    // Side 1 on the left, facing right.
    PlaceFighters(300.0f, 100.0f);
    // Facing right, the words arrive unmirrored and can be compared with the table's own.
    ScriptAI& ai = MakeSettledAi(1);
    ai.PushCommand("heavy double", kOptionForward);
    std::vector<std::uint32_t> expected = heavy;
    // The last word is seen five times in all: once from the command and four times from the hold.
    for (int i = 0; i < 4; ++i) expected.push_back(heavy.back());
    expected.push_back(0);
    EXPECT_EQ(TakeWords(ai, static_cast<int>(expected.size())), expected);
}

TEST_F(ScriptAITest, AFullBufferDropsFurtherWords)
{
    ScriptAI& ai = MakeSettledAi();
    // Equal directions need no neutral words between them, so each push asks for one slot. 4095
    // words fit and 905 are dropped; the 4096th word taken is the neutral one of an empty queue.
    for (int i = 0; i < 5000; ++i) ai.PushCommand(nullptr, kOptionForward);
    const std::vector<std::uint32_t> words = TakeWords(ai, 4096);
    EXPECT_EQ(std::count(words.begin(), words.end(), 0x01u), 4095);
    EXPECT_EQ(words.back(), 0u);
}

TEST_F(ScriptAITest, TheDebugHistoryKeepsTheLastFourDistinctCommands)
{
    // The switch is not put back afterwards; each test runs in its own process, so it does not
    // reach the next one.
    CheatSwitches::GetInstance().m_Flags2 |= CheatSwitches::kAIInfo;
    ScriptAI& ai = MakeSettledAi();
    ai.PushCommand(nullptr, kOptionDownForward);
    ai.PushCommand(nullptr, kOptionDownForward);
    // Repeating the latest command adds no second entry, and an option without an arrow of its own
    // shows as a question mark.
    EXPECT_THAT(ai.GetCommandHistory(), ElementsAre("?"));
    ai.PushCommand(nullptr, kOptionForward);
    ai.PushCommand("x", kOptionNone);
    ai.PushCommand(nullptr, 7);
    ai.PushCommand(nullptr, kOptionUp);
    // The fifth distinct entry pushes out the oldest, the question mark. A named command is kept
    // as its name and a bar, followed by nothing here because no direction was given.
    EXPECT_THAT(ai.GetCommandHistory(), ElementsAre("\u2192", "x|", "\u2193", "\u2191"));
    ai.PushCommand(nullptr, kOptionBackward);
    ai.PushCommand(nullptr, 9);
    // Option 9 has an empty text but still takes up an entry, so the arrow to the right and the
    // named command are both gone.
    EXPECT_THAT(ai.GetCommandHistory(), ElementsAre("\u2193", "\u2191", "\u2190", ""));
}

TEST_F(ScriptAITest, NoHistoryIsKeptWithoutTheDebugSwitch)
{
    ScriptAI& ai = MakeSettledAi();
    ai.PushCommand(nullptr, kOptionForward);
    EXPECT_TRUE(ai.GetCommandHistory().empty());
}

TEST_F(ScriptAITest, ADeadFighterIsNotResumed)
{
    RunScripts("function SetAvatar() end\n"
               "resumes = 0\n"
               "function AIThread() while true do resumes = resumes + 1 coroutine.yield() end end\n");
    ScriptAI& ai = MakeAi(0);
    // Already 1 before any Resume, because making the AI ran the coroutine once.
    EXPECT_EQ(Eval("resumes"), "1");
    tarn_test::FighterBodies::Remove(0);
    ai.Resume();
    EXPECT_EQ(Eval("resumes"), "1");
    // The counters stand still along with the script while the body is missing.
    EXPECT_EQ(ai.GetFramesSinceButton(), 0);
    m_Bodies->Restore(0);
    ai.Resume();
    // The coroutine carries on from its yield once the body is back; the skipped frame is not made
    // up for.
    EXPECT_EQ(Eval("resumes"), "2");
}

TEST_F(ScriptAITest, SetAvatarHearsBothCharacterIdsBeforeEveryResume)
{
    RunScripts("function SetAvatar(own, opponent) seen = own .. ',' .. opponent end\n"
               "function AIThread() while true do coroutine.yield() end end\n");
    Player(0).SetAvatar(3, -1, false);
    Player(1).SetAvatar(7, -1, false);
    ScriptAI& ai = MakeAi(1);
    ai.Resume();
    // Seen from side 1 its own id, 7, comes first. Side 0 has no AI here, so the opponent's id
    // cannot depend on one.
    EXPECT_EQ(Eval("seen"), "7,3");
}

TEST_F(ScriptAITest, ADyingCoroutineIsReportedOnceAndItsQueueStillDrains)
{
    RunScripts("function SetAvatar() end\n"
               "function AIThread()\n"
               "  coroutine.yield()\n"
               "  ai.OptOperate('forward')\n"
               "  ai.OptOperate('forward')\n"
               "  error('lost the plot')\n"
               "end\n");
    ScriptAI& ai = MakeAi(0);
    m_Log.m_Lines.clear();
    // The script's ai.OptOperate queues on the AI in s_Current, so the test sets it around its
    // direct calls of Resume and clears it afterwards.
    ai_detail::ScriptAI::s_Current = &ai;
    ai_detail::ScriptAI::s_CurrentSide = 0;
    // The first Resume queues both forwards and then hits the error; the next two find a dead
    // coroutine and must not report again.
    ai.Resume();
    ai.Resume();
    ai.Resume();
    ai_detail::ScriptAI::s_Current = nullptr;
    EXPECT_TRUE(ai.IsCoroutineDead());
    const std::string text = m_Log.GetText();
    EXPECT_EQ(std::count(m_Log.m_Lines.begin(), m_Log.m_Lines.end(),
                         std::string("> ScriptAI: the AI script of side 0 stopped with an error\n")),
              1);
    EXPECT_NE(text.find("lost the plot"), std::string::npos);
    EXPECT_NE(text.find("lua stack dump"), std::string::npos);
    // The first forward waits out the turn rule: the counters had not
    // passed a frame yet.
    EXPECT_THAT(TakeWords(ai, 5), ElementsAre(0u, 0u, 0x01u, 0x01u, 0u));
}

TEST_F(ScriptAITest, AScriptWithoutAIThreadQueuesNothing)
{
    RunScripts("function SetAvatar() end\n");
    ScriptAI& ai = MakeAi(0);
    // With no function to run, the coroutine counts as dead from the start, and Resume has to cope
    // with that.
    EXPECT_TRUE(ai.IsCoroutineDead());
    ai.Resume();
    EXPECT_THAT(TakeWords(ai, 2), ElementsAre(0u, 0u));
}

TEST_F(ScriptAITest, DistanceIsMeasuredInTheFacingDirection)
{
    RunScripts(kIdleScript);
    PlaceFighters(-100.0f, 150.0f);
    // The offset to the opponent times the facing sign: (150 + 100) * 1 for side 0 and (-100 -
    // 150) * -1 for side 1, both 250.
    EXPECT_FLOAT_EQ(MakeAi(0).GetDistance(), 250.0f);
    EXPECT_FLOAT_EQ(MakeAi(1).GetDistance(), 250.0f);
    // Turned away from the opponent.
    Face(0, true);
    // The first AI made belongs to side 0. It sees the new facing without a Resume, giving 250 *
    // -1 = -250.
    EXPECT_FLOAT_EQ(m_Ai.front().Get() ? static_cast<ScriptAI&>(*m_Ai.front()).GetDistance() : 0.0f, -250.0f);
}

TEST_F(ScriptAITest, DestroyingAnAiLeavesTheListAndFreesItsReferences)
{
    RunScripts(kIdleScript);
    MakeAi(0);
    MakeAi(1);
    EXPECT_EQ(ai_detail::ScriptAI::GetAll().Count(), 2);
    // The vector holds the references that keep the AIs alive. If the list held references of its
    // own, clearing the vector would not destroy them and the list would not become empty.
    m_Ai.clear();
    EXPECT_TRUE(ai_detail::ScriptAI::GetAll().IsEmpty());
}

} // namespace
} // namespace application

/*
 * Checks scene modes, user slots, side states, display texts, game starts and coin counting of the
 * coin indicator against scripted fakes. Tests set buttons, counts or game states on the fakes,
 * run frames or call the indicator directly, then read the outcome from the indicator, the fakes
 * or the book-keeping. A frame is one call of the renderer's frame-start hook. The first one takes
 * in the users and makes the credit texts, so table tests mostly run it ahead of their rows. Pause
 * flag, owner settings and book-keeping outlive a test: the fixture resets the first two, and
 * counts are compared with earlier values.
 */
#include "app/save/CoinIndicator.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeCoinIndicatorEnvironment.h"
#include "app/battle/common/GamePause.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/save/BookKeeping.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

// Mode 8 is the case where one id has two names, so IsSceneMode cannot stop at the first name
// found for the current id. The longer "online_arcade" must still fail, which rules out matching
// by prefix.
TEST(CoinIndicatorTest, BothNamesOfModeEightMatchIt)
{
    CoinIndicator indicator;
    EXPECT_TRUE(indicator.IsSceneMode(""));
    EXPECT_FALSE(indicator.IsSceneMode("online"));

    indicator.SetSceneMode(8);
    EXPECT_TRUE(indicator.IsSceneMode("online"));
    EXPECT_TRUE(indicator.IsSceneMode("invited_room"));
    EXPECT_FALSE(indicator.IsSceneMode("online_arcade"));
    EXPECT_FALSE(indicator.IsSceneMode(""));
}

TEST(CoinIndicatorTest, SceneModeNamesMapToTheirIds)
{
    // Names are matched by exact, case-sensitive spelling: "replay" gives 9 but "Replay" gives -1,
    // and "garrely" is the key for 10 while "gallery" is unknown. The strings are keys, so
    // changing one here means changing what callers must pass.
    const std::pair<const char*, int> cases[] = {
        {"title", 1},     {"tutorial", 3}, {"arcade", 4},         {"replay", 9},          {"garrely", 10},
        {"trial", 12},    {"timeattack", 13}, {"survival", 14},   {"online_arcade", 21}, {"online_practice", 22},
        {"gallery", -1},  {"Replay", -1},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(CoinIndicator::FindSceneModeId(name), id) << name;

    // A name the table lacks is no mode, not even an unknown one.
    CoinIndicator indicator;
    // FindSceneModeId("gallery") also returns -1, the very mode set here, so a plain comparison of
    // the two ids would wrongly answer true.
    indicator.SetSceneMode(-1);
    EXPECT_FALSE(indicator.IsSceneMode("gallery"));
}

TEST(CoinIndicatorTest, UserSlotsHandOutTheirInputs)
{
    CoinIndicator indicator;
    EXPECT_EQ(indicator.GetPrimaryUserId(), -1);
    EXPECT_FALSE(indicator.GetUserInput(0));

    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    // The inputs are added in reverse on purpose. A slot number is the order of adding, not the
    // device's port: slot 0 gets port 1 and slot 1 gets port 0. Slot 2 was never filled and gives
    // an empty Input.
    indicator.AddUser(node->GetInput(1));
    indicator.AddUser(node->GetInput(0));
    EXPECT_EQ(indicator.GetUserInput(0), node->GetInput(1));
    EXPECT_EQ(indicator.GetUserInput(1), node->GetInput(0));
    EXPECT_FALSE(indicator.GetUserInput(2));
}

// An indicator on an input root over fake devices and a scripted
// environment; each frame polls the devices and calls the indicator.
class CoinIndicatorFrameTest : public ::testing::Test {
protected:
    // Builds the chain from the devices up to the indicator, then puts the process-wide switches
    // in a known state. The device count is a parameter so that a derived fixture can run with a
    // port missing.
    explicit CoinIndicatorFrameTest(int deviceCount = 2)
    {
        auto platform = std::make_unique<tarn_test::FakeInputRoot>(InputRootBase::kStatusReady, deviceCount);
        // The raw pointer has to be taken before the move on the next line, after which the input
        // root owns the fake and the local pointer is empty.
        m_Platform = platform.get();
        m_Root = std::make_unique<InputRoot>(m_Renderer, std::move(platform));
        m_Indicator = std::make_unique<CoinIndicator>(*m_Root, m_Fake);
        // GamePause is a singleton, so a pause left on by an earlier test would freeze the
        // counters here. The destructor clears it again for the tests that follow, even when an
        // assertion ended the test early.
        GamePause::GetInstance().m_FlgPauseReply = false;
        ResetSettings();
    }
    ~CoinIndicatorFrameTest() override
    {
        GamePause::GetInstance().m_FlgPauseReply = false;
        ResetSettings();
    }
    // Turns off the three owner settings the tests switch on. Free play and rally mode change the
    // side states and separate slots change the text alignment, so a leftover value would alter
    // later expectations.
    static void ResetSettings()
    {
        OwnerSetting& settings = OwnerSetting::GetInstance();
        settings.SetFreePlay(false);
        settings.SetRarryMode(false);
        settings.SetSeparateCoinSlot(false);
    }
    // Today's counters of the book-keeping (day and month slot 0 are the
    // current ones).
    static const BookKeepingSlot& Today() { return *BookKeeping::GetInstance().FindSlot(BookKeeping::kPeriodDay, 0); }
    // Returns a reference to the live slot, which later plays and coins change. A test that needs
    // the earlier value has to copy it first. The lookup result is dereferenced without a check,
    // so month slot 0 has to exist.
    static const BookKeepingSlot& ThisMonth()
    {
        return *BookKeeping::GetInstance().FindSlot(BookKeeping::kPeriodMonth, 0);
    }

    tarn_test::FakeInputNode& Node() const { return m_Platform->GetFakeNode(); }
    // Advances time by the given number of frames. Nothing else in the fixture does, so values set
    // on the fakes between two calls are polled together on the next frame.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) m_Renderer.CallHooks(Renderer::kHookFrameStart);
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    tarn_test::FakeCoinIndicatorEnvironment m_Fake;
    // Borrowed from m_Root, which owns the fake, so it is valid for as long as m_Root is.
    tarn_test::FakeInputRoot* m_Platform = nullptr;
    std::unique_ptr<InputRoot> m_Root;
    // Declared last and so destroyed first, while the input root, the fake environment and the
    // renderer it was built on still exist. Keep this order when adding members.
    std::unique_ptr<CoinIndicator> m_Indicator;
};

TEST_F(CoinIndicatorFrameTest, FirstFrameTakesTheUsersOfBothPorts)
{
    EXPECT_EQ(m_Indicator->GetUserCount(), 0);
    // A button that is down before the first poll must not keep the users from being taken in.
    Node().SetButtons(1, 0x200); // up, already held
    Frames(1);
    ASSERT_EQ(m_Indicator->GetUserCount(), 2);
    EXPECT_EQ(m_Indicator->GetUserInput(0), m_Root->GetInput(0));
    EXPECT_EQ(m_Indicator->GetUserInput(1), m_Root->GetInput(1));
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagSetUp, CoinIndicator::kFlagSetUp);

    // Later frames keep the users; clearing the set-up bit takes them anew.
    m_Indicator->AddUser(nullptr);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserCount(), 3);
    m_Indicator->SetDisplayFlag(CoinIndicator::kFlagSetUp, false);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserCount(), 2);
}

// Same set-up with a single device, so the second port has nothing behind it.
class CoinIndicatorOnePortTest : public CoinIndicatorFrameTest {
protected:
    CoinIndicatorOnePortTest() : CoinIndicatorFrameTest(1) {}
};

TEST_F(CoinIndicatorOnePortTest, MissingPortAddsNoUser)
{
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserCount(), 1);
    // A primary user has to be an existing slot. Only slot 0 was filled, so asking for slot 1 is
    // answered with -1.
    EXPECT_EQ(m_Indicator->SetPrimaryUser(1), -1);
}

// Follows one press through two frames. The raw bit 0x100 becomes the right action: on the first
// frame it is both a rising edge and held, on the second it is held without an edge. The primary
// reader shows the same values as the reader of the slot it names.
TEST_F(CoinIndicatorFrameTest, ReadersSeeThisFramesPresses)
{
    Frames(1);
    m_Indicator->SetPrimaryUser(1);
    Node().SetButtons(1, 0x100); // right
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserReader(1)->m_RisingEdgeOp, InputRootBase::kActionRight);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_RisingEdgeOp, InputRootBase::kActionRight);
    EXPECT_EQ(m_Indicator->GetUserReader(0)->m_ThisFrameOp, 0u);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_RisingEdgeOp, 0u);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_ThisFrameOp, InputRootBase::kActionRight);

    m_Indicator->ReleasePrimaryUser();
    EXPECT_EQ(m_Indicator->GetPrimaryUserId(), -1);
    // With no primary user the reader can still be asked for; it has no Input and no actions, so
    // the press held on device 1 no longer shows through it.
    EXPECT_FALSE(m_Indicator->GetPrimaryReader().m_Input);
    EXPECT_EQ(m_Indicator->GetPrimaryReader().m_ThisFrameOp, 0u);
}

// A press on any device on the title screen makes user 0 the primary user.
TEST_F(CoinIndicatorFrameTest, TitleScreenPressMakesUserZeroPrimary)
{
    struct Case {
        const char* m_Name;
        int m_SceneMode;
        std::uint32_t m_Raw;
        int m_Primary;
    };
    const Case cases[] = {
        {"start", CoinIndicator::kSceneModeTitle, 0x1000, 0},
        {"enter", CoinIndicator::kSceneModeTitle, InputRootBase::kRawEnter, 0},
        {"confirm", CoinIndicator::kSceneModeTitle, 0x1, 0},
        {"cancel", CoinIndicator::kSceneModeTitle, 0x2, -1},
        {"right", CoinIndicator::kSceneModeTitle, 0x100, -1},
        {"start outside the title", CoinIndicator::FindSceneModeId("main"), 0x1000, -1},
    };
    for (const Case& c : cases) {
        // Each row starts with the buttons up, no primary user and its own scene mode. The frames
        // run before the press let the polling see the release, without which the same button
        // pressed again would give no rising edge.
        Node().SetButtons(1, 0);
        m_Indicator->ReleasePrimaryUser();
        m_Indicator->SetSceneMode(c.m_SceneMode);
        Frames(2);
        Node().SetButtons(1, c.m_Raw);
        Frames(1);
        EXPECT_EQ(m_Indicator->GetPrimaryUserId(), c.m_Primary) << c.m_Name;
        if (c.m_Primary == 0) {
            // The press came from device 1, yet user 0 becomes primary and its reader is tied to
            // device 0. Which device was pressed does not choose the user.
            EXPECT_EQ(m_Indicator->GetPrimaryReader().m_Input, m_Root->GetInput(0)) << c.m_Name;
        }
    }

    // A held button is no new press.
    m_Indicator->ReleasePrimaryUser();
    m_Indicator->SetSceneMode(CoinIndicator::kSceneModeTitle);
    // The last row of the table left 0x1000 down on device 1, so setting it again changes nothing
    // and no rising edge follows. Title mode and a free primary slot are both given here, which
    // leaves the missing edge as the reason for -1.
    Node().SetButtons(1, 0x1000);
    Frames(3);
    EXPECT_EQ(m_Indicator->GetPrimaryUserId(), -1);
}

// Both counters move once per unpaused frame, one down and one up. After the set-up frame the
// blink counter still stands at 0, so one more frame gives please-wait 2 - 1 = 1 and a blink
// counter of 1. Five paused frames leave both as they were.
TEST_F(CoinIndicatorFrameTest, PleaseWaitAndBlinkingCountOnlyWhileNotPaused)
{
    Frames(1);
    m_Indicator->SetPleaseWaitFrames(2);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetPleaseWaitFrames(), 1u);
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagPleaseWait, CoinIndicator::kFlagPleaseWait);
    EXPECT_EQ(m_Indicator->GetFrameCounter(), 1u);

    GamePause::GetInstance().m_FlgPauseReply = true;
    Frames(5);
    EXPECT_EQ(m_Indicator->GetPleaseWaitFrames(), 1u);
    EXPECT_EQ(m_Indicator->GetFrameCounter(), 1u);
    GamePause::GetInstance().m_FlgPauseReply = false;

    // One frame would use up the remaining please-wait count. The second shows that the count
    // stays at 0 instead of wrapping around, which matters because it is unsigned.
    Frames(2);
    EXPECT_EQ(m_Indicator->GetPleaseWaitFrames(), 0u);
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagPleaseWait, 0);
    // The counter is now at 3, one from before the pause and two from after it. So kBlinkFrames -
    // 3 more frames bring it to the end of the cycle, where it returns to 0.
    Frames(CoinIndicator::kBlinkFrames - 3);
    EXPECT_EQ(m_Indicator->GetFrameCounter(), 0u);
}

// The flag is a one-time request: the indicator clears it when it handles it, so a caller sets it
// once and does not have to take it back.
TEST_F(CoinIndicatorFrameTest, CreditTextRebuildIsTakenOnTheNextFrame)
{
    Frames(1);
    m_Indicator->SetDisplayFlag(CoinIndicator::kFlagRebuildCreditTexts, true);
    Frames(1);
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagRebuildCreditTexts, 0);
}

TEST_F(CoinIndicatorFrameTest, CoinsAndCreditsAreTheDevicesCounts)
{
    Frames(1);
    Node().SetCoinCount(1, 3);
    Node().SetCreditCount(1, 2);
    // No frame runs between setting the counts and reading them, so the getters ask the device
    // each time rather than a copy kept from the last poll. Ids without a device, here 2 and -2,
    // count as 0.
    EXPECT_EQ(m_Indicator->GetPlayerCoin(1), 3);
    EXPECT_EQ(m_Indicator->GetPlayerCredit(1), 2);
    EXPECT_EQ(m_Indicator->GetPlayerCoin(0), 0);
    EXPECT_EQ(m_Indicator->GetPlayerCoin(2), 0);
    EXPECT_EQ(m_Indicator->GetPlayerCredit(-2), 0);
}

// The side states over the game states, the devices' coins and credits, the
// owner settings and the scene mode.
TEST_F(CoinIndicatorFrameTest, SideStatesFollowTheGameAndTheCabinet)
{
    struct Case {
        const char* m_Name;
        const char* m_Scene;
        std::array<int, 2> m_GameStates;
        int m_Coins;
        int m_Credits;
        bool m_FlgFreePlay;
        bool m_FlgRally;
        std::uint32_t m_PleaseWait;
        int m_KeyRecord;
        int m_Challenger;
        std::array<int, 2> m_Expected;
    };
    // The rows fix which condition wins. Game over (6) beats a running please-wait (5), which in
    // turn beats free play (4); rally mode gives 4 as well. Without those, coins alone give 3, and
    // credit with coins gives 2, or 3 when the sides are waiting. In a two-player game the side
    // named as challenger gets 9 and the other 8. Practice, time attack and survival give 0 to a
    // side without a state of its own, whatever the coins, credit or free play.
    const Case cases[] = {
        {"free play, nobody playing", "arcade", {0, 0}, 0, 0, true, false, 0, 0, 0, {4, 4}},
        {"rally mode, one side waiting", "arcade", {2, 0}, 0, 0, false, true, 0, 0, 0, {4, 4}},
        {"nothing inserted", "arcade", {0, 0}, 0, 0, false, false, 0, 0, 0, {1, 1}},
        {"coins without credit", "arcade", {0, 0}, 2, 0, false, false, 0, 0, 0, {3, 3}},
        {"credit and coins, not playing", "arcade", {0, 0}, 1, 1, false, false, 0, 0, 0, {2, 2}},
        {"credit and coins, waiting", "arcade", {2, 2}, 1, 1, false, false, 0, 0, 0, {3, 3}},
        {"credit only, waiting", "arcade", {2, 0}, 0, 1, false, false, 0, 0, 0, {2, 2}},
        {"please wait before free play", "arcade", {0, 0}, 0, 1, true, false, 5, 0, 0, {5, 5}},
        {"game over", "arcade", {3, 3}, 0, 0, true, false, 5, 0, 0, {6, 6}},
        {"playing alone", "arcade", {1, 0}, 0, 0, false, false, 0, 0, 0, {7, 1}},
        {"side 1 challenged", "arcade", {1, 1}, 0, 0, false, false, 0, 0, 1, {8, 9}},
        {"side 0 challenged", "online", {1, 1}, 0, 0, false, false, 0, 0, 0, {9, 8}},
        {"practice, recording", "practice", {1, 1}, 0, 0, false, false, 0, 1, 0, {13, 0}},
        {"practice, playing back", "practice", {1, 1}, 0, 0, false, false, 0, 2, 0, {14, 0}},
        {"online practice, looping", "online_practice", {1, 1}, 0, 0, false, false, 0, 3, 0, {14, 0}},
        {"replay", "replay", {1, 1}, 0, 0, false, false, 0, 0, 0, {15, 15}},
        {"time attack", "timeattack", {1, 0}, 0, 1, false, false, 0, 0, 0, {10, 0}},
        {"survival", "survival", {1, 0}, 1, 0, true, false, 0, 0, 0, {11, 0}},
        {"practice, nobody playing", "practice", {0, 0}, 0, 0, true, false, 0, 0, 0, {0, 0}},
    };
    Frames(1);
    for (const Case& c : cases) {
        m_Indicator->SetSceneMode(CoinIndicator::FindSceneModeId(c.m_Scene));
        m_Fake.m_GameStates = c.m_GameStates;
        m_Fake.m_KeyRecordMode = c.m_KeyRecord;
        m_Fake.m_ChallengerSide = c.m_Challenger;
        for (int id = 0; id < 2; ++id) {
            Node().SetCoinCount(id, c.m_Coins);
            Node().SetCreditCount(id, c.m_Credits);
        }
        OwnerSetting::GetInstance().SetFreePlay(c.m_FlgFreePlay);
        OwnerSetting::GetInstance().SetRarryMode(c.m_FlgRally);
        m_Indicator->SetPleaseWaitFrames(c.m_PleaseWait);
        // The state is worked out at the moment of the call from the values just set. No frame
        // runs inside the loop, so the please-wait count is still exactly what the row gave.
        EXPECT_EQ(m_Indicator->GetSideState(0), c.m_Expected[0]) << c.m_Name;
        EXPECT_EQ(m_Indicator->GetSideState(1), c.m_Expected[1]) << c.m_Name;
    }
}

// What each side sends to the battle display in one frame with the credit
// display on.
TEST_F(CoinIndicatorFrameTest, StateTextsReachTheBattleDisplay)
{
    using Broadcast = tarn_test::FakeCoinIndicatorEnvironment::Broadcast;
    struct Case {
        const char* m_Name;
        const char* m_Scene;
        std::array<int, 2> m_GameStates;
        int m_Challenger;
        std::array<std::int32_t, 2> m_Scores;
        std::array<std::int32_t, 2> m_Wins;
        std::int32_t m_RoundTime;
        std::int32_t m_BaseTime;
        int m_KeyRecord;
        std::uint32_t m_RecordedBySide1;
        bool m_FlgReplayLoaded;
        std::vector<Broadcast> m_Expected;
    };
    // The round clock is a 16.16 fixed-point number of seconds, so 65536 is one second. A full
    // minute left means that no time has been played, and the total is then the base time alone.
    constexpr std::int32_t kSixtySeconds = 60 * 65536;
    // Base times are in milliseconds: 83456 is 1 min 23.456 s and shows as 01' 23" 45, cut rather
    // than rounded. Scores are padded to eight digits, and wins to two, shown only above zero.
    // Recording allows 600 frames: 185 frames are 3 full seconds of 60 frames, so 10 - 3 = 7 is
    // shown, and at 600 the text becomes a single space.
    const Case cases[] = {
        {"champion with three wins", "arcade", {1, 1}, 1, {0, 0}, {3, 0}, 0, 0, 0, 0, false,
         {{0, "CHAMPION BEAT BY: 03", "-"}, {1, "CHALLENGER", "-"}}},
        {"neither has won", "arcade", {1, 1}, 0, {0, 0}, {0, 0}, 0, 0, 0, 0, false,
         {{0, "CHALLENGER", "-"}, {1, "CHALLENGER", "-"}}},
        {"score with wins", "arcade", {1, 0}, 0, {12345, 0}, {2, 0}, 0, 0, 0, 0, false,
         {{0, "00012345 BEAT BY: 02", "-"}}},
        {"score alone", "versus", {0, 1}, 0, {0, 99999999}, {0, 0}, 0, 0, 0, 0, false, {{1, "99999999", "-"}}},
        {"total time from the base time", "timeattack", {1, 0}, 0, {0, 0}, {0, 0}, kSixtySeconds, 83456, 0, 0,
         false, {{0, "TOTAL TIME: 01' 23\" 45", "$font_message"}}},
        // 3,705,667 / 65,536 s left of the minute: 3.456 s played.
        {"total time from the clock", "timeattack", {1, 0}, 0, {0, 0}, {0, 0}, 3705667, 80000, 0, 0, false,
         {{0, "TOTAL TIME: 01' 23\" 45", "$font_message"}}},
        {"survival wins", "survival", {1, 0}, 0, {0, 0}, {4, 0}, 0, 0, 0, 0, false,
         {{0, "BEAT BY: 04", "$font_message"}}},
        {"recording, 7 s left", "practice", {1, 1}, 0, {0, 0}, {0, 0}, 0, 0, 1, 185, false,
         {{0, "RECORDING: 7", "-"}}},
        {"recording used up", "practice", {1, 1}, 0, {0, 0}, {0, 0}, 0, 0, 1, 600, false, {{0, " ", "-"}}},
        {"playing back", "practice", {1, 1}, 0, {0, 0}, {0, 0}, 0, 0, 2, 185, false, {{0, "PLAYING", "-"}}},
        {"replay names", "replay", {1, 1}, 0, {0, 0}, {0, 0}, 0, 0, 0, 0, true, {{0, "ALICE", "-"}, {1, "BOB", "-"}}},
        {"replay without a record", "replay", {1, 1}, 0, {0, 0}, {0, 0}, 0, 0, 0, 0, false, {}},
        {"nobody playing", "arcade", {2, 3}, 0, {5, 5}, {1, 1}, 0, 0, 0, 0, false, {}},
    };
    Frames(1);
    m_Indicator->SetCreditDisplay(true);
    for (const Case& c : cases) {
        m_Indicator->SetSceneMode(CoinIndicator::FindSceneModeId(c.m_Scene));
        m_Fake.m_GameStates = c.m_GameStates;
        m_Fake.m_ChallengerSide = c.m_Challenger;
        m_Fake.m_Scores = c.m_Scores;
        m_Fake.m_WinCounts = c.m_Wins;
        m_Fake.m_RoundTimeCount = c.m_RoundTime;
        m_Indicator->SetTimeAttackBaseTime(c.m_BaseTime);
        m_Fake.m_KeyRecordMode = c.m_KeyRecord;
        // The text appears on side 0, but the frames that count are those recorded by side 1. Side
        // 0 stays at 0 here, so reading the wrong side would show 10 instead of 7.
        m_Fake.m_RecordedFrames = {0, c.m_RecordedBySide1};
        // Both names are cleared for every row, since a name left from an earlier row would make
        // the replay without a record send texts.
        m_Fake.m_ReplayNames = {std::nullopt, std::nullopt};
        if (c.m_FlgReplayLoaded) m_Fake.m_ReplayNames = {std::string("ALICE"), std::string("BOB")};
        // Texts are sent again on every frame, so the list has to be emptied for the comparison to
        // hold exactly what one frame sends, in side order.
        m_Fake.m_Broadcasts.clear();
        Frames(1);
        EXPECT_EQ(m_Fake.m_Broadcasts, c.m_Expected) << c.m_Name;
    }
}

TEST_F(CoinIndicatorFrameTest, TextsWaitForTheTranslatorAndFollowTheDisplaySwitches)
{
    m_Fake.m_GameStates = {1, 1};
    m_Fake.m_FlgTranslatorReady = false;
    m_Indicator->SetCreditDisplay(true);
    Frames(3);
    EXPECT_TRUE(m_Fake.m_Broadcasts.empty());

    m_Fake.m_FlgTranslatorReady = true;
    Frames(1);
    // Two texts, one per side, and not eight: the three frames spent waiting for the translator
    // sent nothing and also queued nothing for later.
    EXPECT_EQ(m_Fake.m_Broadcasts.size(), 2u);

    // The per-side switch silences that side alone, whereas the credit display switch below
    // silences both.
    m_Indicator->GetSide(0).m_FlgEnabled = false;
    m_Fake.m_Broadcasts.clear();
    Frames(1);
    ASSERT_EQ(m_Fake.m_Broadcasts.size(), 1u);
    EXPECT_EQ(m_Fake.m_Broadcasts[0].m_Side, 1);

    m_Indicator->SetCreditDisplay(false);
    m_Fake.m_Broadcasts.clear();
    Frames(1);
    EXPECT_TRUE(m_Fake.m_Broadcasts.empty());
}

// Nobody signs in and no credit text is made before the text drawer is
// ready; then both sides get an empty credit text.
TEST_F(CoinIndicatorFrameTest, SetUpWaitsForTheTextDrawer)
{
    m_Fake.m_FlgDrawerReady = false;
    Frames(3);
    EXPECT_EQ(m_Indicator->GetUserCount(), 0);
    // The set-up bit stays clear while the drawer is missing, which is what makes the indicator
    // try again on the next frame. Once the drawer is ready, a single frame does the whole set-up.
    EXPECT_EQ(m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagSetUp, 0);

    m_Fake.m_FlgDrawerReady = true;
    Frames(1);
    EXPECT_EQ(m_Indicator->GetUserCount(), 2);
    const auto texts = m_Fake.LiveTexts("$CreditFont");
    ASSERT_EQ(texts.size(), 2u);
    for (const auto& text : texts) {
        EXPECT_EQ(text->m_Text, "");
        EXPECT_EQ(text->m_Request.m_Size, 15.0f);
        EXPECT_EQ(text->m_Color, 0xFFFFFFFFu);
    }
}

// Credit texts are centred while neither side shows more than coins on
// shared slots, else side 0's is on the left and side 1's on the right; a
// rebuild replaces both.
TEST_F(CoinIndicatorFrameTest, CreditTextsAlignByTheSidesAndSlots)
{
    using Request = CoinIndicatorEnvironment::TextRequest;
    struct Case {
        const char* m_Name;
        std::array<int, 2> m_GameStates;
        bool m_FlgSeparateSlots;
        std::array<int, 2> m_Aligns;
    };
    const Case cases[] = {
        {"nobody playing, shared slots", {0, 0}, false, {Request::kAlignCenter, Request::kAlignCenter}},
        {"nobody playing, separate slots", {0, 0}, true, {Request::kAlignLeft, Request::kAlignRight}},
        {"side 1 playing", {0, 1}, false, {Request::kAlignLeft, Request::kAlignRight}},
    };
    Frames(1);
    for (const Case& c : cases) {
        m_Fake.m_GameStates = c.m_GameStates;
        OwnerSetting::GetInstance().SetSeparateCoinSlot(c.m_FlgSeparateSlots);
        // Lets the indicator take in the new game states and slot setting before the texts are
        // counted. A rebuild caused by that change itself would then not be mistaken for the one
        // requested below.
        Frames(1);
        const std::size_t before = m_Fake.m_Texts.size();
        m_Indicator->SetDisplayFlag(CoinIndicator::kFlagRebuildCreditTexts, true);
        Frames(1);
        // m_Texts keeps released texts too, while LiveTexts leaves them out. Two more made but
        // still two alive means that the old pair was let go and not merely covered by the new
        // one.
        EXPECT_EQ(m_Fake.m_Texts.size(), before + 2) << c.m_Name;
        const auto texts = m_Fake.LiveTexts("$CreditFont");
        ASSERT_EQ(texts.size(), 2u) << c.m_Name;
        EXPECT_EQ(texts[0]->m_Request.m_Align, c.m_Aligns[0]) << c.m_Name;
        EXPECT_EQ(texts[1]->m_Request.m_Align, c.m_Aligns[1]) << c.m_Name;
    }
}

// In the arcade a side waiting for a player joins while its user holds
// start: the side plays, its device gives one credit and one play is
// counted today and this month.
TEST_F(CoinIndicatorFrameTest, HeldStartJoinsAWaitingSideInTheArcade)
{
    struct Case {
        const char* m_Name;
        const char* m_Scene;
        bool m_FlgPrimary;
        bool m_FlgPauseMenu;
        int m_GameState;
        bool m_Joins;
    };
    const Case cases[] = {
        {"arcade", "arcade", true, false, 2, true},
        {"online room", "invited_room", true, false, 2, true},
        {"online arcade", "online_arcade", true, false, 2, true},
        {"versus", "versus", true, false, 2, false},
        {"pause menu open", "arcade", true, true, 2, false},
        {"nobody leads the menus", "arcade", false, false, 2, false},
        {"side not waiting", "arcade", true, false, 0, false},
    };
    Frames(1);
    // Ties each side to the device of the same number, so that start on device 1 speaks for side
    // 1, the side whose game state the rows vary.
    m_Fake.m_SideInputs = {m_Root->GetInput(0), m_Root->GetInput(1)};
    for (const Case& c : cases) {
        m_Indicator->SetSceneMode(CoinIndicator::FindSceneModeId(c.m_Scene));
        if (c.m_FlgPrimary) {
            m_Indicator->SetPrimaryUser(0);
        } else {
            m_Indicator->ReleasePrimaryUser();
        }
        m_Indicator->SetPauseMenuOpen(c.m_FlgPauseMenu);
        m_Fake.m_GameStates = {1, c.m_GameState};
        Node().SetCreditCount(1, 1);
        // The previous row left start held, and holding is enough to join. If the button were
        // still down in the next frame, the side would join before the play counts are read, and
        // the increase would be missed.
        Node().SetButtons(1, 0);
        Frames(1);
        // Copied as numbers because Today() and ThisMonth() refer to live slots. The book-keeping
        // also carries plays over from earlier rows and tests, so only the difference says
        // anything.
        const std::uint32_t plays = Today().m_PlayCount[1];
        const std::uint32_t monthPlays = ThisMonth().m_PlayCount[1];
        Node().SetButtons(1, 0x1000);
        Frames(1);
        EXPECT_EQ(m_Fake.m_GameStates[1], c.m_Joins ? 1 : c.m_GameState) << c.m_Name;
        EXPECT_EQ(Node().GetCreditCount(1), c.m_Joins ? 0 : 1) << c.m_Name;
        EXPECT_EQ(Today().m_PlayCount[1], plays + (c.m_Joins ? 1 : 0)) << c.m_Name;
        EXPECT_EQ(ThisMonth().m_PlayCount[1], monthPlays + (c.m_Joins ? 1 : 0)) << c.m_Name;
    }
}

// Which recorded side states may start a game, and what a start does.
TEST_F(CoinIndicatorFrameTest, GamesStartFromTheSidesRecordedState)
{
    struct Case {
        const char* m_Name;
        int m_Side;
        int m_SideState;
        std::uint32_t m_PleaseWait;
        bool m_FlgRefused;
        bool m_Started;
    };
    // A side in state 5 may not start even with the please-wait count at 0, because the recorded
    // state decides. Game over may start, but not while that count is running. The battle has the
    // last word and can refuse a side that would otherwise qualify. A failed start must leave game
    // state, credit, play count and rebuild flag untouched.
    const Case cases[] = {
        {"no credit", 0, 1, 0, false, true},
        {"free play", 1, 4, 0, false, true},
        {"please wait", 0, 5, 0, false, false},
        {"game over", 0, 6, 0, false, true},
        {"game over during please-wait", 1, 6, 3, false, false},
        {"already playing", 0, 7, 0, false, false},
        {"refused by the battle", 0, 2, 0, true, false},
        {"no such side", 2, 2, 0, false, false},
    };
    Frames(1);
    for (const Case& c : cases) {
        m_Fake.m_GameStates = {0, 0};
        m_Fake.m_FlgRefuseStart = c.m_FlgRefused;
        Node().SetCreditCount(0, 1);
        Node().SetCreditCount(1, 1);
        // Written straight into the side, with no frame run before the start, since a frame could
        // record a fresh state over it. This is also why the "no credit" row starts although the
        // device holds a credit.
        m_Indicator->GetSide(c.m_Side).m_State = c.m_SideState;
        m_Indicator->SetPleaseWaitFrames(c.m_PleaseWait);
        m_Indicator->SetDisplayFlag(CoinIndicator::kFlagRebuildCreditTexts, false);
        const std::uint32_t plays = Today().m_PlayCount[static_cast<std::size_t>(c.m_Side & 1)];

        EXPECT_EQ(m_Indicator->AutoGameStart(c.m_Side), c.m_Started) << c.m_Name;
        // Folds the row with side 2 onto side 0 (2 & 1 = 0), so that the refused call is checked
        // for leaving a real side alone.
        const int side = c.m_Side & 1;
        EXPECT_EQ(m_Fake.m_GameStates[static_cast<std::size_t>(side)], c.m_Started ? 1 : 0) << c.m_Name;
        EXPECT_EQ(Node().GetCreditCount(side), c.m_Started ? 0 : 1) << c.m_Name;
        EXPECT_EQ(Today().m_PlayCount[static_cast<std::size_t>(side)], plays + (c.m_Started ? 1 : 0)) << c.m_Name;
        EXPECT_EQ((m_Indicator->GetDisplayFlags() & CoinIndicator::kFlagRebuildCreditTexts) != 0, c.m_Started)
            << c.m_Name;
        if (c.m_Started) {
            // The start records the new state itself, without waiting for the next frame, so a
            // second start right after it would find the side already playing.
            EXPECT_EQ(m_Indicator->GetSide(side).m_State, CoinIndicator::kStateScore) << c.m_Name;
        }
    }
    m_Fake.m_FlgRefuseStart = false;
    m_Indicator->SetPleaseWaitFrames(0);

    // A user slot without an Input starts nothing; another slot's Input
    // starts the side with that device's credit.
    m_Fake.m_GameStates = {0, 0};
    m_Indicator->GetSide(1).m_State = CoinIndicator::kStateCredit;
    // The arguments are the side to start and the user slot that pays. The last table row started
    // nothing, so both devices still hold one credit. Slot 2 does not exist and fails; slot 0 then
    // starts side 1, which takes device 0's credit and leaves device 1 with its own.
    EXPECT_FALSE(m_Indicator->ArcadeGameStart(1, 2));
    EXPECT_TRUE(m_Indicator->ArcadeGameStart(1, 0));
    EXPECT_EQ(Node().GetCreditCount(0), 0);
    EXPECT_EQ(Node().GetCreditCount(1), 1);
}

// Each coin plays the coin sound; coins of side 0 or 1 count into their
// slot's counter today and this month, others count nothing.
TEST_F(CoinIndicatorFrameTest, CoinsAndServiceCreditsAreHeardAndCounted)
{
    // Real copies, not references: the slots change during the calls below, and a reference would
    // end up being compared with itself.
    const BookKeepingSlot today = Today();
    const BookKeepingSlot month = ThisMonth();
    m_Indicator->OnCoinIn(*m_Root, 1, 1, 2);
    m_Indicator->OnCoinIn(*m_Root, 0, 0, 1);
    m_Indicator->OnCoinIn(*m_Root, 2, 0, 5);
    m_Indicator->OnServiceCoin(*m_Root, 0);

    // One sound per call and not per coin: three coin calls carrying 2, 1 and 5 coins plus one
    // service call make 4. The coins of side 2 are heard although they are not counted.
    EXPECT_EQ(m_Fake.m_Sounds, std::vector<std::string>(4, "se_coin_in"));
    // Side 0 with slot 0 is entry 0 and gets 1 coin; side 1 with slot 1 is entry 3 and gets 2. The
    // 5 coins of side 2 appear nowhere.
    const std::array<std::uint32_t, 4> added = {1, 0, 0, 2};
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(Today().m_CoinIn[i], today.m_CoinIn[i] + added[i]) << i;
        EXPECT_EQ(ThisMonth().m_CoinIn[i], month.m_CoinIn[i] + added[i]) << i;
    }
    EXPECT_EQ(Today().m_ServiceCount, today.m_ServiceCount + 1);
    EXPECT_EQ(ThisMonth().m_ServiceCount, month.m_ServiceCount + 1);
}

TEST_F(CoinIndicatorFrameTest, OverlayTextsAreMadeAsAskedAndReleased)
{
    struct Expected {
        const char* m_Font;
        const char* m_Text;
        float m_Size;
        std::array<float, 4> m_Rect;
    };
    m_Indicator->DemonstrationIndicate(true);
    m_Indicator->PressStartIndicate(true);
    // Both boxes are 1280 wide and 720 high, and the text sits in the middle of its box. Shifting
    // the box therefore moves the text: -30 to 690 is centred on 330, and 180 to 900 on 540.
    const Expected expected[] = {
        {"$font_message", "DEMONSTRATION", 35.0f, {0.0f, -30.0f, 1280.0f, 690.0f}},
        {"$matis", "PRESS START", 30.0f, {0.0f, 180.0f, 1280.0f, 900.0f}},
    };
    for (const Expected& e : expected) {
        const auto texts = m_Fake.LiveTexts(e.m_Font);
        ASSERT_EQ(texts.size(), 1u) << e.m_Font;
        const CoinIndicatorEnvironment::TextRequest& request = texts[0]->m_Request;
        EXPECT_EQ(request.m_Text, e.m_Text);
        EXPECT_EQ(request.m_Size, e.m_Size);
        EXPECT_EQ(request.m_Align, CoinIndicatorEnvironment::TextRequest::kAlignCenter);
        EXPECT_TRUE(request.m_FlgCentreVertically);
        EXPECT_EQ((std::array<float, 4>{request.m_Left, request.m_Top, request.m_Right, request.m_Bottom}), e.m_Rect) << e.m_Font;
    }

    // Asking again replaces the text; hiding releases it.
    m_Indicator->PressStartIndicate(true);
    EXPECT_EQ(m_Fake.LiveTexts("$matis").size(), 1u);
    // Three were made in total, one demonstration text and two of the other, of which the first
    // was released when the second replaced it.
    EXPECT_EQ(m_Fake.m_Texts.size(), 3u);
    m_Indicator->PressStartIndicate(false);
    m_Indicator->DemonstrationIndicate(false);
    EXPECT_TRUE(m_Fake.LiveTexts("$matis").empty());
    EXPECT_TRUE(m_Fake.LiveTexts("$font_message").empty());
    EXPECT_FALSE(m_Indicator->HasPressStartText());

    // Without a drawer there is no text, but the overlay stays asked for.
    m_Fake.m_FlgDrawerReady = false;
    m_Indicator->DemonstrationIndicate(true);
    // This reports what was asked for, not whether a text exists: the number of texts made is
    // still 3.
    EXPECT_TRUE(m_Indicator->HasDemonstrationText());
    EXPECT_EQ(m_Fake.m_Texts.size(), 3u);
}

// The overlays are hidden for 61 frames and shown for 59 of every 120; the
// cycle stands still while the game is paused.
TEST_F(CoinIndicatorFrameTest, OverlaysBlinkWithTheFrameCounter)
{
    Frames(1);
    // Fixes the starting point of the cycle, so that frame 0 of the loop is the first hidden one
    // whatever the set-up frame did.
    m_Indicator->SetFrameCounter(0);
    m_Indicator->DemonstrationIndicate(true);
    m_Indicator->PressStartIndicate(true);
    // The handles are kept across the frames because blinking recolours the existing texts.
    // Overlays made anew while blinking would leave these handles with an old colour.
    const auto demonstration = m_Fake.LiveTexts("$font_message").at(0);
    const auto pressStart = m_Fake.LiveTexts("$matis").at(0);

    std::string pattern;
    for (int frame = 0; frame < 240; ++frame) {
        Frames(1);
        const bool shown = pressStart->m_Color == 0xFFFFFFFFu;
        // Hiding clears just the top byte, the alpha, and keeps the colour: white for one text,
        // yellow for the other. Both are checked against the same flag, so the two have to blink
        // in step.
        EXPECT_EQ(pressStart->m_Color, shown ? 0xFFFFFFFFu : 0x00FFFFFFu) << frame;
        EXPECT_EQ(demonstration->m_Color, shown ? 0xFFFFFF00u : 0x00FFFF00u) << frame;
        pattern += shown ? '#' : '.';
    }
    const std::string cycle = std::string(61, '.') + std::string(59, '#');
    EXPECT_EQ(pattern, cycle + cycle);

    // The 240 frames were two whole cycles, so 70 more end past the 61 hidden ones, at a point
    // where the text is shown.
    Frames(70);
    ASSERT_EQ(pressStart->m_Color, 0xFFFFFFFFu);
    GamePause::GetInstance().m_FlgPauseReply = true;
    Frames(120);
    EXPECT_EQ(pressStart->m_Color, 0xFFFFFFFFu);
    EXPECT_EQ(m_Indicator->GetFrameCounter(), 70u);
}

} // namespace
} // namespace application

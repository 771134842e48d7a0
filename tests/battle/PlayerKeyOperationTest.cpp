/*
 * Drives the two player controllers frame by frame and checks which operation word reaches the key
 * history, which entries are recorded or replayed, and what the step does to the body. The base
 * fixture binds the shared PlayerPort controllers to a fake environment and two scripted bodies,
 * and unbinds them at the end because the singletons outlive a test. A test picks a word source
 * (device, scripted computer player, queue or replay record), sets the recording state, then runs
 * Frame or WatchFrame. Two derived fixtures add an online match with rollback and a spectated
 * game.
 */
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptedFighterAI.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/input/Input.h"
#include "app/io/FileData.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/script/LuaState.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeBattleEnvironment.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using battle_test::QueuedWordsAI;
using battle_test::ScriptedAIEnvironment;
using tarn_test::RecordingUiReceiver;

// Lua tables count from 1, so this is the place of the idle entry in kEventTable and must follow
// it if the table changes. TakeIdle looks for this id in a body's event pool.
constexpr int kIdle = 1;
constexpr const char* kEventTable = "event_table = { 'アイドル' }";
// The object key "fighter" is the name the fixture passes to CreateObject, so the two have to
// change together.
constexpr const char* kBodyScript = R"(
actions = { { {4}, name = "stand", category = 1 } }
objects = { fighter = { states = { {} }, behaviors = { function(o) return 1 end } } }
)";

// Scene modes handed to CoinIndicator. The tests record into the queue in the first two and play
// the queue back in the third.
constexpr int kSceneModeVersus = 6;
constexpr int kSceneModeOnline = 8;
constexpr int kSceneModeReplay = 9;

// 16.16 step multiplier of a body at the normal rate.
constexpr std::int32_t kNormalStepMul = 65536;

// Operation words: the direction byte twice, then the buttons.
constexpr std::uint32_t kRight = 0x0101, kUpRight = 0x0202, kUp = 0x0404, kLeft = 0x1010, kDownRight = 0x8080;
// Buttons sit above the 16 direction bits, so a direction and buttons combine with a plain OR:
// 0x4040 | kButtonA is 0x14040.
constexpr std::uint32_t kButtonA = 0x10000, kButtonB = 0x20000, kFifthButton = 0x100000;

// Copies the queue into a vector for comparing and matching; the result is a snapshot that later
// frames do not change.
std::vector<KeyOperation> Entries(const std::deque<KeyOperation>& queue) { return {queue.begin(), queue.end()}; }

// The player port's two controllers with a body object each, the idle
// event, a scripted battle, AI and match layer; side 0 stands left of side
// 1. Everything shared is put back afterwards.
class PlayerKeyOperationTest : public ::testing::Test {
protected:
    PlayerKeyOperationTest()
    {
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        NamedEvent::Install(&m_Events);
        m_Events.Load(kEventTable);
        // The end pointer is the start plus the string length, so the script's terminating zero is
        // not part of the file data.
        m_Bank->Load(FileData(std::vector<std::uint8_t>(kBodyScript, kBodyScript + std::string(kBodyScript).size())),
                     nullptr);
        for (int side : {0, 1}) {
            // Body(side) dereferences the first object of this list, so it may be called only once
            // the object has been created here.
            m_Bank->CreateObject(m_Lists[side], nullptr, "fighter", false);
            Player(side).GetBodyDelegate().SetProxy(Body(side).GetProxy());
            Reset(Player(side));
        }
        // With side 0 at -50 and side 1 at 50, side 0 has its opponent on the right and side 1 has
        // it on the left. Entries recorded in this layout therefore carry opponent-on-left 0 for
        // side 0 and 1 for side 1.
        Place(-50.0f, 50.0f);
        m_Environment.m_GameStates = {0, 0};
    }
    ~PlayerKeyOperationTest() override
    {
        // This body runs before the members are destroyed, so the controllers, the port and
        // NamedEvent let go of the bodies, the environment and the event table while those still
        // exist. An empty weak proxy takes the place of each body's own.
        for (int side : {0, 1}) {
            Player(side).GetBodyDelegate().SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
            Reset(Player(side));
        }
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        NamedEvent::Install(nullptr);
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        GamePause::GetInstance().m_FlgWeakPauseReply = false;
        ReplayFile::GetInstance().ReplayKeyRecord(false);
        // Undoes changes a test made to the shared parameters, such as the guard distance set in
        // the attack range test.
        FighterParams::GetInstance() = m_SavedParams;
    }

    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
    AnimObj& Body(int side) const { return *m_Lists[static_cast<std::size_t>(side)]->GetFirst(); }

    // Runs both before and after a test, because the controllers are shared and would otherwise
    // carry queue entries, the replay index or history words from one test into the next. Tests
    // that expect a word of 0 in an otherwise unused history slot rely on the Clear at the end.
    static void Reset(PlayerController& player)
    {
        player.SetAvatar(0, 0, false);
        player.m_FlgAI = false;
        player.m_FlgStunFrame = false;
        player.m_FlgGuardRangeAttackDetected = false;
        player.SetScriptAI(nullptr);
        player.SetInput(nullptr);
        player.m_KeyOperationQueue.clear();
        player.m_KeyOperationCopy.clear();
        player.m_KeyReplay_nowIndex = 0;
        player.m_PausedKeyFrames = 0;
        player.m_AvatarOpHistory->Clear();
    }

    static void Place(float x0, float x1)
    {
        // Sets the frame-start positions directly. Which side the opponent is on, and so whether a
        // replayed word is mirrored, follows from these x values, as does the distance in the
        // attack range test.
        Player(0).m_PositionOnNewFrame = halde::HdVector3(x0, 0.0f, 0.0f);
        Player(1).m_PositionOnNewFrame = halde::HdVector3(x1, 0.0f, 0.0f);
    }

    // Side 1 as the training dummy played by the given words.
    halde::HdRefCountablePtr<QueuedWordsAI> MakeDummy(std::vector<std::uint32_t> words)
    {
        m_Environment.m_FlgTrainingScene = true;
        auto ai = halde::MakeRefCounted<QueuedWordsAI>(std::move(words));
        // The returned pointer shares ownership with the caller, who can use it to count the words
        // taken (m_Pops) or to rewind the player (m_Next).
        Player(1).m_FlgAI = true;
        Player(1).SetScriptAI(ai);
        return ai;
    }

    // Both key steps of a frame, in the port's order.
    static void Frame(bool extraFrame = false)
    {
        // An extra frame stands for a catch-up pass and uses AdvanceOperation instead of
        // UpdateOperation. The two differ in what they count and report, so a test has to choose
        // the right form.
        for (int side : {0, 1}) extraFrame ? Player(side).AdvanceOperation() : Player(side).UpdateOperation();
    }
    static void WatchFrame(bool extraFrame = false)
    {
        for (int side : {0, 1}) {
            extraFrame ? Player(side).AdvanceOperation_WatchGame() : Player(side).UpdateOperation_WatchGame();
        }
    }

    // Index 0 is the word pushed last, and 1 is the one before it.
    static std::uint32_t NewestWord(int side) { return Player(side).m_AvatarOpHistory->GetWord(0); }

    // Tells whether the idle event was raised since the last call. It empties the whole pool, so a
    // second call without a frame in between returns false and the frames of a loop can be judged
    // one by one.
    bool TakeIdle(int side)
    {
        std::set<std::int32_t>& pool = Body(side).m_EventPool;
        const bool idle = pool.count(kIdle) != 0;
        pool.clear();
        return idle;
    }

    // Initialized before the constructor body and any test code run, so it holds the parameters as
    // they were before the test.
    FighterParams m_SavedParams = FighterParams::GetInstance();
    tarn_test::FakeBattleEnvironment m_Environment;
    NamedEvent m_Events{LuaState::Create()};
    ScriptedAIEnvironment m_AI;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = halde::MakeRefCounted<AnimObjBank>("fixture/body");
    std::array<halde::HdRefCountablePtr<AnimObjList>, 2> m_Lists;
};

TEST_F(PlayerKeyOperationTest, TheDeviceWordCarriesTheDirectionTwiceAndTheButtonsUp)
{
    tarn_test::FakeInputNode node;
    // Raw right 0x100, up 0x200, light punch 0x4, heavy kick 0x2, the fifth
    // button 0x10000.
    struct Case {
        std::uint32_t m_Raw;
        std::uint32_t m_Word;
    };
    // A diagonal has a direction bit of its own: raw right and up give 0x02 in both bytes, not
    // 0x01 and 0x04 combined into 0x0505.
    const Case cases[] = {
        {0x100, kRight},
        {0x100 | 0x200, kUpRight},
        {0x100 | 0x400, 0}, // right and left cancel
        {0x4 | 0x2, 0x10000 | 0x80000},
        {0x10000, kFifthButton},
    };
    // The raw state is fixed when the Input is built, so each case installs a new one.
    for (const Case& c : cases) {
        Player(0).SetInput(halde::MakeRefCounted<Input>(node, 0, c.m_Raw));
        Player(0).UpdateOperation();
        EXPECT_EQ(NewestWord(0), c.m_Word) << std::hex << c.m_Raw;
    }
}

TEST_F(PlayerKeyOperationTest, ARecordingMadeFacingRightPlaysBackMirroredFacingLeft)
{
    // Three words have a horizontal part and must change when mirrored. Up and 0x4040 have none
    // and must come back as they were, button included.
    const std::vector<std::uint32_t> words = {kRight, kUpRight, kDownRight, kUp, 0x4040 | kButtonA};
    MakeDummy(words);
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeVersus);
    // Side 1 stands left of side 0: its opponent is on the right.
    Place(50.0f, -50.0f);
    ReplayFile::GetInstance().ReplayKeyRecord(true);
    for (std::size_t i = 0; i < words.size(); ++i) Frame();
    ReplayFile::GetInstance().ReplayKeyRecord(false);

    PlayerController& dummy = Player(1);
    ASSERT_EQ(dummy.m_KeyOperationQueue.size(), words.size());
    // The index advanced once per recorded frame, and the copy received the same entries as the
    // queue. Playback below depends on that copy.
    EXPECT_EQ(dummy.m_KeyReplay_nowIndex, words.size());
    EXPECT_EQ(Entries(dummy.m_KeyOperationCopy), Entries(dummy.m_KeyOperationQueue));
    for (const KeyOperation& entry : dummy.m_KeyOperationQueue) EXPECT_EQ(entry.m_OpponentOnLeft, 0);

    // Played back with the opponent on the left.
    m_AI.m_KeyRecordMode = 2;
    // Refills the queue from the copy, so playback starts again at the first recorded entry.
    dummy.RestoreKeyOperationQueue();
    Place(-50.0f, 50.0f);
    std::vector<std::uint32_t> played;
    // Runs one frame more than there are entries, to show that the exhausted queue yields 0
    // instead of repeating the last word.
    for (std::size_t i = 0; i <= words.size(); ++i) {
        Frame();
        played.push_back(NewestWord(1));
    }
    // Only the low direction byte is mirrored; the high byte keeps the recorded direction. Right
    // 0x0101 becomes 0x0110, up-right 0x0202 becomes 0x0208 and down-right 0x8080 becomes 0x8020.
    EXPECT_THAT(played, ElementsAre(0x0110u, 0x0208u, 0x8020u, kUp, 0x4040u | kButtonA, 0u));
}

TEST_F(PlayerKeyOperationTest, ALoopReplayOfThreeEntriesRepeatsWithPeriodThreeWithoutAGap)
{
    MakeDummy({});
    m_AI.m_KeyRecordMode = 3;
    PlayerController& dummy = Player(1);
    // Side 1 has its opponent on the left, so the flag 1 matches the current layout and the words
    // come back unmirrored.
    dummy.m_KeyOperationCopy = {{kRight, 1}, {kUp, 1}, {kButtonB, 1}};
    dummy.RestoreKeyOperationQueue();
    std::vector<std::uint32_t> played;
    for (int i = 0; i < 9; ++i) {
        Frame();
        played.push_back(NewestWord(1));
    }
    // Nine frames are three passes over the entries. The fourth word is already kRight, so
    // refilling the queue costs no neutral frame, and the copy it is refilled from keeps its three
    // entries.
    EXPECT_THAT(played, ElementsAre(kRight, kUp, kButtonB, kRight, kUp, kButtonB, kRight, kUp, kButtonB));
    EXPECT_EQ(dummy.m_KeyOperationCopy.size(), 3u);
}

TEST_F(PlayerKeyOperationTest, AnEmptyReplayIdlesTheDummyEveryFrameUnlessItWaitsForASelectedAction)
{
    // The computer player has words ready, yet the pushed word stays 0: in this mode an empty
    // queue does not fall back to the computer's input.
    MakeDummy({kRight, kRight, kRight});
    m_AI.m_KeyRecordMode = 2;
    for (int i = 0; i < 3; ++i) {
        Frame();
        EXPECT_EQ(NewestWord(1), 0u);
        EXPECT_TRUE(TakeIdle(1)) << i;
    }
    m_AI.m_Options["ACTION"] = "JUMP";
    // Waiting for a selected action suppresses the idle event, so the dummy is not sent back to
    // standing while that action is pending.
    m_AI.m_FlgSelectAction = true;
    Frame();
    EXPECT_FALSE(TakeIdle(1));
    // A computer-played dummy has no such exception.
    m_AI.m_Options["ACTION"] = "CPU";
    Frame();
    EXPECT_TRUE(TakeIdle(1));
}

TEST_F(PlayerKeyOperationTest, AWeakPausePushesTheNewestWordAgainAndRecordsNothing)
{
    // Three different words make a repeat visible: if the pause let the computer's input through,
    // kLeft and kUp would show up in the history.
    const auto ai = MakeDummy({kRight, kLeft, kUp});
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeVersus);
    ReplayFile::GetInstance().ReplayKeyRecord(true);
    Frame();
    GamePause::GetInstance().m_FlgWeakPauseReply = true;
    Frame();
    Frame(true);
    PlayerController& dummy = Player(1);
    EXPECT_EQ(NewestWord(1), kRight);
    EXPECT_EQ(dummy.m_AvatarOpHistory->GetWord(1), kRight);
    EXPECT_EQ(dummy.m_KeyOperationQueue.size(), 1u);
    EXPECT_EQ(dummy.m_KeyOperationCopy.size(), 1u);
    EXPECT_EQ(dummy.m_KeyReplay_nowIndex, 1u);
    // Both paused passes count here, the normal one and the catch-up one, while the queue, the
    // copy and the index stay at the one entry recorded before the pause.
    EXPECT_EQ(dummy.m_PausedKeyFrames, 2u);
    // The computer player moved on all the same.
    EXPECT_EQ(ai->m_Pops, 3);

    // Spectating, the pause repeats the word without counting.
    dummy.m_PausedKeyFrames = 0;
    WatchFrame();
    WatchFrame(true);
    EXPECT_EQ(NewestWord(1), kRight);
    EXPECT_EQ(dummy.m_PausedKeyFrames, 0u);
}

TEST_F(PlayerKeyOperationTest, DirectionChangesSpeedAStunnedFightersRecovery)
{
    // The 16.16 multiplier is the integer part of rate x 65536 in double,
    // the rate being min(4, 1 + changes / 10) as a float.
    struct Case {
        int m_Changes;
        bool m_Stunned;
        int m_Category;
        std::int32_t m_StepMul;
    };
    // The product is truncated, not rounded: one change gives about 72089.6 and is stored as
    // 72089, three give about 85196.8 and are stored as 85196. The last two cases show that both
    // the stun flag and category 4 are required; otherwise 25 changes leave the normal rate.
    const Case cases[] = {
        {0, true, 4, 65536},      {1, true, 4, 72089},       // 1.1f = 1.10000002384...
        {3, true, 4, 85196},      {25, true, 4, 229376},     // 3.5
        {30, true, 4, 262144},    {45, true, 4, 262144},     // capped at 4
        {25, false, 4, kNormalStepMul}, {25, true, 3, kNormalStepMul},
    };
    PlayerController& player = Player(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_Changes << " changes, stunned " << c.m_Stunned << ", category "
                                        << c.m_Category);
        // Frames 1..n alternate right and neutral, so that with this
        // frame's neutral word the last 60 frames hold n changes.
        player.m_AvatarOpHistory->Clear();
        // Pushes from the oldest frame to the newest; k is the age a word will have once
        // UpdateOperation has pushed its own neutral word. Ages above n all hold the same word.
        // With n = 3, ages 59 to 3 are right, 2 is neutral, 1 is right and 0 is neutral, which
        // makes three changes.
        for (int k = 59; k >= 1; --k) {
            const int held = k <= c.m_Changes ? k : c.m_Changes;
            player.m_AvatarOpHistory->Push(held % 2 == 1 ? kRight : 0);
        }
        player.m_FlgStunFrame = c.m_Stunned;
        Body(0).m_ActionCategory = c.m_Category;
        // Zero is none of the expected results, so even the normal rate must be written by this
        // step and cannot be left over from the case before.
        Body(0).m_ActionStepMul = 0;
        player.UpdateOperation();
        // Checks the prepared history first, so that a wrong multiplier is not blamed on the rate
        // when the number of changes was off.
        ASSERT_EQ(player.m_AvatarOpHistory->CountChanges(60), c.m_Changes);
        EXPECT_EQ(Body(0).m_ActionStepMul, c.m_StepMul);
    }
}

TEST_F(PlayerKeyOperationTest, TheKeyHistoryReportsAHeldButtonOnceAndNeverTheFifthButton)
{
    RecordingUiReceiver receiver;
    // Expected reports are A, then only the newly added right, then 0 because the sole new bit is
    // the fifth button, then 0 for the release, and A again since it was let go in between.
    MakeDummy({kButtonA, kButtonA | kRight, kButtonA | kRight | kFifthButton, 0, kButtonA});
    m_Environment.m_GameStates = {0, 1};
    for (int i = 0; i < 5; ++i) Frame();
    std::vector<double> reported;
    const double a = kButtonA, right = kRight;
    for (const RecordingUiReceiver::Event& event : receiver.m_Events) {
        ASSERT_EQ(event.m_Name, "AddKeyHistory");
        ASSERT_EQ(event.m_Args.size(), 2u);
        EXPECT_EQ(event.m_Args[0], RecordingUiReceiver::Number(1.0));
        reported.push_back(event.m_Args[1].m_Number);
    }
    // Side 0 is not playing: only side 1 reports, every frame.
    EXPECT_THAT(reported, ElementsAre(a, right, 0.0, 0.0, a));

    // Outside training nothing is reported; a catch-up pass never reports.
    receiver.m_Events.clear();
    Frame(true);
    m_Environment.m_FlgTrainingScene = false;
    Frame();
    EXPECT_THAT(receiver.m_Events, IsEmpty());
}

TEST_F(PlayerKeyOperationTest, TheDummyRecordsItsOwnKeysInKeyRecordMode)
{
    tarn_test::FakeInputNode node;
    MakeDummy({kUp, kUp});
    m_AI.m_KeyRecordMode = 1;
    // The raw state 0x100 means right while the computer player offers up, so the recorded word
    // tells which source was used.
    Player(1).SetInput(halde::MakeRefCounted<Input>(node, 1, 0x100));
    Frame();
    Frame(true);
    PlayerController& dummy = Player(1);
    // The device's word, not the computer's; the catch-up pass records
    // without counting.
    EXPECT_THAT(Entries(dummy.m_KeyOperationQueue), ElementsAre(KeyOperation{kRight, 1}, KeyOperation{kRight, 1}));
    // Two entries but an index of 1: in this mode a catch-up pass appends its word without moving
    // the index. Compare the online rollback test, where the catch-up pass does advance it.
    EXPECT_EQ(dummy.m_KeyReplay_nowIndex, 1u);
    EXPECT_THAT(Player(0).m_KeyOperationQueue, IsEmpty());
}

TEST_F(PlayerKeyOperationTest, AReplayTakesItsEntriesOnlyWhileRecordingIsActive)
{
    CoinIndicator::GetInstance().SetSceneMode(kSceneModeReplay);
    PlayerController& player = Player(0);
    // Side 0 has its opponent on the right, matching the flag 0, so the words return unmirrored.
    // The first frame runs with recording off and must leave both entries in the queue; the next
    // normal and catch-up passes then take one each.
    player.m_KeyOperationQueue = {{kRight, 0}, {kUp, 0}};
    Frame();
    EXPECT_EQ(NewestWord(0), 0u);
    ReplayFile::GetInstance().ReplayKeyRecord(true);
    Frame();
    Frame(true);
    EXPECT_EQ(NewestWord(0), kUp);
    EXPECT_EQ(player.m_AvatarOpHistory->GetWord(1), kRight);
    // Playing back records nothing.
    EXPECT_THAT(player.m_KeyOperationQueue, IsEmpty());
    EXPECT_EQ(player.m_KeyReplay_nowIndex, 0u);
}

// An online match in play whose confirmed frames lie inside the recording.
class OnlineKeyOperationTest : public PlayerKeyOperationTest {
protected:
    OnlineKeyOperationTest()
    {
        m_Online.EnterSyncedGame();
        // The confirmed frame is 0 when recording is switched on and moves to 1 afterwards, so it
        // lies past the start of the recording.
        m_Online.m_ConfirmedFrame = 0;
        CoinIndicator::GetInstance().SetSceneMode(kSceneModeOnline);
        ReplayFile::GetInstance().ReplayKeyRecord(true);
        m_Online.m_ConfirmedFrame = 1;
    }
    // Recording is switched off while m_Online still exists; the member is destroyed after this
    // body and before the base fixture's destructor runs.
    ~OnlineKeyOperationTest() override { ReplayFile::GetInstance().ReplayKeyRecord(false); }

    tarn_test::FakeOnlineMatching m_Online;
};

TEST_F(OnlineKeyOperationTest, ACatchUpAfterARollbackReplacesTheEntriesFromItsFrame)
{
    tarn_test::CapturingLog log;
    const auto ai = MakeDummy({1, 2, 3, 4, 5, 6, 7, 8});
    for (int i = 0; i < 5; ++i) Frame();
    PlayerController& player = Player(1);
    ASSERT_EQ(player.m_KeyOperationQueue.size(), 5u);

    // The snapshot of frame 2 restores the index, not the queue.
    player.m_KeyReplay_nowIndex = 2;
    Frame(true);
    std::vector<std::uint32_t> words;
    for (const KeyOperation& entry : player.m_KeyOperationQueue) words.push_back(entry.m_Operation);
    // The queue is cut back to the index, 2, before the new word is appended. That word is 6 and
    // not 3 because the computer player was not rewound and had already given out 1 to 5.
    EXPECT_THAT(words, ElementsAre(1u, 2u, 6u));
    EXPECT_EQ(player.m_KeyReplay_nowIndex, 3u);
    // The copy keeps every entry recorded.
    EXPECT_EQ(player.m_KeyOperationCopy.size(), 6u);
    EXPECT_FALSE(log.Contains("TMP"));

    // A queue shorter than the index is kept and logged.
    player.m_KeyReplay_nowIndex = 7;
    Frame(true);
    // Index 7 lies beyond the three entries, so nothing is cut and the word is appended as the
    // fourth. The index still advances from 7 to 8, leaving the gap between the two in place.
    EXPECT_EQ(player.m_KeyOperationQueue.size(), 4u);
    EXPECT_EQ(player.m_KeyReplay_nowIndex, 8u);
    EXPECT_TRUE(log.Contains("TMP : index(7), size(3) \n"));
}

TEST_F(OnlineKeyOperationTest, TheSendersReaderSeesWholeStepsUnderThePortMutex)
{
    // Word j + 1 for frame j; a rollback rewinds the computer player with
    // the index, so a re-simulated frame records the same word again.
    std::vector<std::uint32_t> words(400);
    for (std::size_t j = 0; j < words.size(); ++j) words[j] = static_cast<std::uint32_t>(j + 1);
    const auto ai = MakeDummy(words);
    PlayerController& player = Player(1);
    std::mutex& mutex = PlayerPort::GetInstance().GetKeyOperationMutex();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> misplaced{0};
    // Walks the whole queue under the port's mutex and expects 1, 2, 3 and so on. A rollback step
    // first drops entries and then appends one, and any state out of sequence seen in between
    // would be counted. The counters are atomic because the main thread polls reads while this
    // thread runs.
    std::thread reader([&] {
        while (!done.load()) {
            std::lock_guard<std::mutex> lock(mutex);
            std::uint32_t expected = 1;
            for (const KeyOperation& entry : player.m_KeyOperationQueue) {
                if (entry.m_Operation != expected++) ++misplaced;
            }
            ++reads;
        }
    });
    for (int i = 1; i <= 300; ++i) {
        Frame();
        if (i % 50 == 0) {
            // Back ten frames; the catch-up passes simulate them again.
            player.m_KeyReplay_nowIndex -= 10;
            // Index and computer player must go back by the same amount. At i = 50 both return to
            // 40, and the ten passes record words 41 to 50 again, so a rollback adds nothing to
            // the final count of 300. The reader uses neither value, so they are changed without
            // the mutex.
            ai->m_Next -= 10;
            for (int k = 0; k < 10; ++k) Frame(true);
        }
        // Let the reader in now and then.
        if (i % 10 == 0) std::this_thread::yield();
    }
    while (reads.load() == 0) std::this_thread::yield();
    // Reached only after at least one full read, so zero misplaced entries cannot come from a
    // reader that never ran. After the join the queue is read without the lock.
    done = true;
    reader.join();
    EXPECT_EQ(misplaced.load(), 0);
    EXPECT_EQ(player.m_KeyOperationQueue.size(), 300u);
    EXPECT_EQ(player.m_KeyOperationQueue.back().m_Operation, 300u);
}

// Spectating an online game: the watched game's entries come from the
// replay record as far as the peer has sent them.
class WatchGameKeyOperationTest : public PlayerKeyOperationTest {
protected:
    WatchGameKeyOperationTest()
    {
        m_Online.m_FlgWatchGameStart = true;
        ReplayFile::GetInstance().ReplayKeyRecord(true);
        ReplayFile::GetInstance().AllocRecord();
    }
    // Closes the record allocated in the constructor, so the shared replay file does not carry it
    // into the next test.
    ~WatchGameKeyOperationTest() override { ReplayFile::GetInstance().FinalizeReplay(); }

    static void Write(int round, int side, int frame, std::uint32_t word, bool opponentOnLeft)
    {
        ReplayFile::GetInstance().GetRecord()->WriteKeyOperation(round, side, frame,
                                                                  {word, static_cast<std::uint8_t>(opponentOnLeft)});
    }

    tarn_test::FakeOnlineMatching m_Online;
};

TEST_F(WatchGameKeyOperationTest, RunningPastTheReceivedFramesStandsTheFighterAndLogsOnce)
{
    tarn_test::CapturingLog log;
    // The environment counts rounds from 1 and the record from 0, so round 2 here reads the
    // entries and frame counts stored under 1.
    m_Environment.m_Round = 2;
    Write(1, 0, 0, kRight, false);
    Write(1, 0, 1, kRight, true); // recorded facing the other way
    Write(1, 1, 0, kUp, true);
    // Two confirmed frames make indexes 0 and 1 readable; the step at index 2 has to stall.
    m_Online.m_WatchGameConfirmFrames[1] = 2;
    m_Online.m_WatchGameLastFrames[1] = 0;

    WatchFrame();
    EXPECT_EQ(NewestWord(0), kRight);
    EXPECT_EQ(NewestWord(1), kUp);
    WatchFrame();
    EXPECT_EQ(NewestWord(0), 0x0110u);
    // Drops events left by the frames that had data, so the checks below see only what a stalled
    // frame raises.
    TakeIdle(0);
    for (int i = 0; i < 3; ++i) {
        WatchFrame();
        EXPECT_EQ(NewestWord(0), 0u);
        EXPECT_TRUE(TakeIdle(0));
    }
    // A stalled frame does not advance the index, so no entry is skipped when the missing frame
    // arrives later.
    EXPECT_EQ(Player(0).m_KeyReplay_nowIndex, 2u);
    const std::vector<std::string> lines = log.GetLines();
    EXPECT_THAT(lines, ElementsAre("> GGPO : index:   2, size:   0 }\n",
                                   "*!*! KeyOP nowRound(1), frameNum(2), nowIndex(2), lastFrame(0)\n"));

    // Data arrives: the same index is read, and the next stall logs again.
    Write(1, 0, 2, kUp, false);
    m_Online.m_WatchGameConfirmFrames[1] = 3;
    WatchFrame();
    EXPECT_EQ(NewestWord(0), kUp);
    log.Clear();
    WatchFrame();
    WatchFrame(true);
    EXPECT_TRUE(log.Contains("*!*! KeyOP nowRound(1), frameNum(3), nowIndex(3), lastFrame(0)"));
}

TEST_F(WatchGameKeyOperationTest, APeersCountAboveTheSidesEntriesReadsNoEntryPastTheLast)
{
    // The other side's first entry follows side 0's last one.
    Write(0, 0, 9119, kUp, false);
    // A side's entries end at frame 9119, and this word lies right behind them. Reading index 9120
    // for side 0 would return kRight, so the expected 0 shows that the side's own limit holds even
    // though the peer claims 20000 frames.
    Write(0, 1, 0, kRight, false);
    m_Online.m_WatchGameConfirmFrames[0] = 20000;
    Player(0).m_KeyReplay_nowIndex = 9119;
    Player(0).UpdateOperation_WatchGame();
    EXPECT_EQ(NewestWord(0), kUp);
    for (int i = 0; i < 3; ++i) {
        Player(0).UpdateOperation_WatchGame();
        EXPECT_EQ(NewestWord(0), 0u);
    }
    EXPECT_EQ(Player(0).m_KeyReplay_nowIndex, 9120u);
}

TEST_F(WatchGameKeyOperationTest, ARoundOutsideTheRecordEndsTheSidesStepWithoutAPush)
{
    tarn_test::CapturingLog log;
    // A marker in an otherwise empty history: pushing any word would move it to position 1, so
    // finding it at 0 with 0 behind it proves that nothing was pushed.
    Player(0).m_AvatarOpHistory->Push(kRight);
    for (int round : {0, 6}) {
        m_Environment.m_Round = round;
        Player(0).UpdateOperation_WatchGame();
        EXPECT_EQ(NewestWord(0), kRight);
        EXPECT_EQ(Player(0).m_AvatarOpHistory->GetWord(1), 0u);
        EXPECT_FALSE(TakeIdle(0));
    }
    // The logged round is the zero-based one: environment rounds 0 and 6 become -1 and 5, one on
    // either side of the accepted range.
    EXPECT_THAT(log.GetLines(), ElementsAre("[Check_Round_Safety] UpdateOperation_WatchGame failed. round(-1)\n",
                                            "[Check_Round_Safety] UpdateOperation_WatchGame failed. round(5)\n"));
}

TEST_F(WatchGameKeyOperationTest, TheCatchUpFormStepsTheSourceReportsKeysAndIdlesWithoutExceptions)
{
    RecordingUiReceiver receiver;
    const auto ai = MakeDummy({});
    m_AI.m_Options["ACTION"] = "DASH";
    // With no confirmed frame both calls stall at once. The normal form takes no computer word,
    // reports no key and leaves out the idle event for the selected action, while the catch-up
    // form does all three. For key reports this is the reverse of the forms used outside
    // spectating.
    m_Online.m_WatchGameConfirmFrames[0] = 0;
    Player(1).UpdateOperation_WatchGame();
    EXPECT_EQ(ai->m_Pops, 0);
    EXPECT_FALSE(TakeIdle(1));
    EXPECT_THAT(receiver.m_Events, IsEmpty());
    Player(1).AdvanceOperation_WatchGame();
    EXPECT_EQ(ai->m_Pops, 1);
    EXPECT_TRUE(TakeIdle(1));
    EXPECT_THAT(receiver.GetNames(), ElementsAre("AddKeyHistory"));
}

TEST_F(PlayerKeyOperationTest, AnOpponentsAttackInRangeIsNotedUnlessItIsInAJumpOrStealth)
{
    FighterParams::GetInstance().m_DistanceGuardAction = 120.0f;
    struct Case {
        int m_Category;
        bool m_Stealth;
        int m_State, m_Transition;
        float m_Distance;
        bool m_Detected;
    };
    // The distance must be below the limit: 100 is noted, exactly 120 is not. Category 2 and
    // stealth are excluded. Transitions 1 and 2 exclude the attack when the state is 0, but
    // transition 2 in state 2 is noted, so the transition alone does not decide.
    const Case cases[] = {
        {1, false, 0, 0, 100.0f, true},  {3, false, 0, 0, 100.0f, true},   {2, false, 0, 0, 100.0f, false},
        {1, false, 0, 0, 120.0f, false}, {1, true, 0, 0, 100.0f, false},   {1, false, 0, 1, 100.0f, false},
        {1, false, 0, 2, 100.0f, false}, {1, false, 0, 3, 100.0f, true},   {1, false, 2, 2, 100.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "category " << c.m_Category << " stealth " << c.m_Stealth << " state "
                                        << c.m_State << " transition " << c.m_Transition << " distance "
                                        << c.m_Distance);
        Place(0.0f, c.m_Distance);
        AnimObj& opponent = Body(1);
        opponent.m_ActionCategory = c.m_Category;
        opponent.m_FlgStealthAction = c.m_Stealth;
        opponent.m_CurrentState = c.m_State;
        opponent.m_CurrentTransition = c.m_Transition;
        // Cleared for each case, so a true result has to come from the step below and not from an
        // earlier case.
        Player(0).m_FlgGuardRangeAttackDetected = false;
        Player(0).UpdateOperation();
        EXPECT_EQ(Player(0).m_FlgGuardRangeAttackDetected, c.m_Detected);
    }
}

} // namespace
} // namespace application

// A watched match played back with the replay fixture's watch script holds
// its battle (the scene advance lock) on every frame whose data has not
// arrived. A held frame must leave the battle as it found it: the same
// words played straight through and with holds inserted at various frames
// (around hits, between them, at the round's start) give the same battle
// state at every frame played. The match is the bundled demo match,
// recorded once as an online match from recorded words.

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/replay/ReplayFile.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordedWords.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

constexpr int kMatchFrames = 12000;

std::string ReadFixture(const char* name)
{
    std::ifstream file(std::string(TARN_REPLAY_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

double GameNumber(const std::string& expression)
{
    lua_State* L = GameScripter::GetMainLuaState()->GetState();
    if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
        lua_pop(L, 1);
        return -1;
    }
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The battle state a played frame leaves, field by field.
using FrameState = std::vector<std::pair<std::string, double>>;

void AddObject(FrameState& state, const std::string& name, const AnimObj& obj)
{
    state.emplace_back(name + ".action", obj.m_CurrentAction);
    state.emplace_back(name + ".cell", obj.m_ActionCellIndex);
    state.emplace_back(name + ".next", obj.m_NextTime);
    state.emplace_back(name + ".time", obj.m_ActionTime);
    state.emplace_back(name + ".state", obj.m_CurrentState);
    state.emplace_back(name + ".x", obj.m_Position.GetX());
    state.emplace_back(name + ".y", obj.m_Position.GetY());
    state.emplace_back(name + ".vx", obj.m_Velocity.GetX());
    state.emplace_back(name + ".vy", obj.m_Velocity.GetY());
    state.emplace_back(name + ".freeze", obj.m_FreezeCount);
    state.emplace_back(name + ".events", static_cast<double>(obj.m_EventPool.size()));
}

FrameState TakeFrameState()
{
    FrameState state;
    const BattlerNode* battler = BattlerNode::GetCurrent();
    if (battler == nullptr) return state;
    for (int side = 0; side < 2; ++side) {
        const std::string name = "side" + std::to_string(side);
        const PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        state.emplace_back(name + ".health", player.m_health.m_health);
        state.emplace_back(name + ".cc", player.m_CCPower.m_Value);
        state.emplace_back(name + ".skill", player.m_SkillPower.m_Value);
        state.emplace_back(name + ".hitstop", player.m_HitStopCounter);
        state.emplace_back(name + ".index", player.m_KeyReplay_nowIndex);
        const AnimObjList& list = *const_cast<BattlerNode*>(battler)->GetPlayer(side).anim_list;
        state.emplace_back(name + ".objects", list.Count());
        int index = 0;
        for (const AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            AddObject(state, name + ".obj" + std::to_string(index++), *obj);
        }
    }
    if (const CommonEffectGenerator* effects = battler->GetCommonEffectGenerator()) {
        state.emplace_back("effects", effects->GetEffects().Count());
    }
    const GamePause& pause = GamePause::GetInstance();
    state.emplace_back("pause.weak", pause.m_FlgWeakPauseReply);
    state.emplace_back("pause.weakFrames", pause.m_WeakPauseFrameCount);
    state.emplace_back("pause.off", pause.m_FlgWeakPauseOffTrigger);
    const auto& slow = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    state.emplace_back("slow.remaining", slow.m_RemainingFrames);
    state.emplace_back("slow.accumulator", slow.m_Accumulator);
    state.emplace_back("roundTime", BattleProfile::GetInstance().m_RoundTimeCount);
    return state;
}

// The fields two states differ in, "name a/b".
std::string Differences(const FrameState& a, const FrameState& b)
{
    std::ostringstream text;
    if (a.size() != b.size()) text << "fields " << a.size() << "/" << b.size() << " ";
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) text << a[i].first << " " << a[i].second << "/" << b[i].second << " ";
    }
    return text.str();
}

// A hold: the watcher's data of a round stops `frames` drawn frames short
// of the round's played frame `at`.
struct Hold {
    int m_Round = 0;
    int m_At = 0;
    int m_Frames = 0;
};

class WatchedMatch {
public:
    bool Boot()
    {
        if (!m_Harness.BootScriptHostWithin(60)) return false;
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
        for (int i = 0; i < 300 && !HeadlessHarness::AskGame("TARN.IsSceneMode('title')"); ++i) m_Harness.StepFrame();
        return HeadlessHarness::RunInGame(ReadFixture("replay_match.lua").c_str());
    }

    // Records the match as an online match from the demo words (never the
    // light kick or start, which the title would take); the entries each
    // round stored. With `states`, the state after each recorded frame.
    // With `gameStartsLate`, the room marks its game started only once the
    // round records, after the round's fighters were prepared, as a lobby's
    // room does.
    std::vector<int> Record(tarn_test::FakeOnlineMatching& online, std::vector<FrameState>* states = nullptr,
                            bool gameStartsLate = false)
    {
        std::string error;
        const auto words = tarn_test::recorded_words::Read(TARN_DEMO_WORDS, error);
        if (!words) {
            ADD_FAILURE() << error;
            return {};
        }
        online.EnterSyncedGame();
        online.m_FlgInGame = !gameStartsLate;
        constexpr std::uint32_t kTitleKeys = kRawLightKick | kRawStart;
        std::size_t frame = 0;
        const bool played = Play("replay_start('online', 1)", [&] {
            if (ReplayFile::GetInstance().IsKeyRecordActive()) online.m_FlgInGame = true;
            online.StepSyncFrame();
            const tarn_test::recorded_words::Frame word =
                frame < words->size() ? (*words)[frame] : tarn_test::recorded_words::Frame{};
            ++frame;
            for (int side : {0, 1}) m_Node->SetButtons(side, word[static_cast<std::size_t>(side)] & ~kTitleKeys);
            m_Node->Update();
        }, {}, [&] {
            if (states != nullptr && ReplayFile::GetInstance().IsKeyRecordActive()) states->push_back(TakeFrameState());
        });
        for (int side : {0, 1}) m_Node->SetButtons(side, 0);
        m_Node->Update();
        online.m_RoomMemberCount = 0;
        online.m_FlgInGame = false;
        online.m_FlgGameSyncRunning = false;
        std::vector<int> stored;
        if (!played) return stored;
        const int rounds = static_cast<int>(GameNumber("replay_rounds_ended"));
        for (int round = 1; round <= rounds; ++round) {
            stored.push_back(static_cast<int>(GameNumber("replay_stored[" + std::to_string(round) + "]")));
        }
        return stored;
    }

    // Watches the recorded match with every round's frames there from the
    // start but for the holds; the state after each played frame.
    // A slow motion of the frames may start at a played frame of round 1
    // (-1: none), as a hit's or a script's does.
    std::vector<FrameState> Watch(tarn_test::FakeOnlineMatching& online, const std::vector<int>& stored,
                                  std::vector<Hold> holds, int slowMotionAt = -1, int slowMotionFrames = 0)
    {
        ReplayFile& store = ReplayFile::GetInstance();
        online.m_FlgWatchGameStart = true;
        online.m_WatchGameState = 1;
        online.m_WatchGameFinalRound = static_cast<int>(stored.size());
        const auto arrived = [&] {
            for (std::size_t round = 0; round < stored.size(); ++round) {
                online.m_WatchGameConfirmFrames[round] = stored[round];
                online.m_WatchGameLastFrames[round] = stored[round];
            }
        };
        arrived();
        std::vector<FrameState> states;
        int held = 0;
        const bool played = Play(
            "replay_start('watch', 1, 'online')",
            [&] {
                if (slowMotionAt >= 0 && BattleProfile::GetInstance().m_Round == 1 &&
                    PlayedFrames() == static_cast<std::uint32_t>(slowMotionAt)) {
                    EXPECT_TRUE(HeadlessHarness::RunInGame(
                        ("TARN.SlowMotion(" + std::to_string(slowMotionFrames) + ")").c_str()));
                    slowMotionAt = -1;
                }
                // Each frame of the next hold's round arrives up to the
                // frame the hold stops at, the round's end unannounced.
                if (holds.empty()) return;
                const Hold& hold = holds.front();
                online.m_WatchGameConfirmFrames[static_cast<std::size_t>(hold.m_Round)] = hold.m_At + 2;
                online.m_WatchGameLastFrames[static_cast<std::size_t>(hold.m_Round)] = 0;
            },
            [&] {
                const int passes = store.TakePendingCatchUpPasses();
                if (passes > 0) m_Harness.StepCatchUps(passes);
            },
            [&] {
                if (store.IsWatchGamePaused()) {
                    if (!holds.empty() && ++held == holds.front().m_Frames) {
                        holds.erase(holds.begin());
                        held = 0;
                        arrived();
                    }
                    return;
                }
                if (store.IsKeyRecordActive()) states.push_back(TakeFrameState());
            });
        online.m_FlgWatchGameStart = false;
        EXPECT_TRUE(holds.empty()) << "every hold was held";
        if (!played) states.clear();
        return states;
    }

private:
    static std::uint32_t PlayedFrames()
    {
        return std::max(PlayerPort::GetInstance().GetPlayer(0).m_KeyReplay_nowIndex,
                        PlayerPort::GetInstance().GetPlayer(1).m_KeyReplay_nowIndex);
    }

    // Runs the script's match to its end: `beforeStep` before the script's
    // step, `beforeFrame` between it and the drawn frame, `afterFrame`
    // after it.
    bool Play(const std::string& start, const std::function<void()>& beforeStep,
              const std::function<void()>& beforeFrame = {}, const std::function<void()>& afterFrame = {})
    {
        if (!HeadlessHarness::RunInGame(start.c_str())) return false;
        for (int frame = 0; frame < kMatchFrames && !HeadlessHarness::AskGame("replay_done"); ++frame) {
            if (beforeStep) beforeStep();
            if (!HeadlessHarness::RunInGame("replay_step()")) {
                ADD_FAILURE() << "the fixture's match stopped with an error";
                return false;
            }
            if (beforeFrame) beforeFrame();
            m_Harness.StepFrame();
            if (afterFrame) afterFrame();
        }
        return HeadlessHarness::AskGame("replay_done");
    }

    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    HeadlessHarness m_Harness{TARN_DATA_DIR};
};

// The first played frame whose state differs, with its differences.
void ExpectSameFrames(const std::vector<FrameState>& straight, const std::vector<FrameState>& held, const char* name)
{
    EXPECT_EQ(held.size(), straight.size()) << name;
    for (std::size_t frame = 0; frame < std::min(held.size(), straight.size()); ++frame) {
        if (held[frame] != straight[frame]) {
            ADD_FAILURE() << name << ": played frame " << frame
                          << " differs (straight/held): " << Differences(straight[frame], held[frame]);
            return;
        }
    }
}

// Holds of one frame and of several, at the round's start before its
// clock runs, as it starts, and all through the round (hits, hit-stops,
// walks and jumps fall inside and after them).
std::vector<Hold> HoldsEvery(int first, int interval, int frames, int end)
{
    std::vector<Hold> holds;
    for (int at = first; at < end; at += interval) holds.push_back({0, at, frames});
    return holds;
}

TEST(ReplayWatchHoldTest, AHeldFrameLeavesTheWatchedBattleAsItWas)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::FakeOnlineMatching online;
    WatchedMatch match;
    ASSERT_TRUE(match.Boot());
    const std::vector<int> stored = match.Record(online);
    ASSERT_FALSE(stored.empty());
    const std::vector<FrameState> straight = match.Watch(online, stored, {});
    ASSERT_GT(straight.size(), 1000u);

    const int end = stored[0] - 20;
    const struct {
        const char* m_Name;
        std::vector<Hold> m_Holds;
    } cases[] = {
        {"before the clock runs", {{0, 20, 3}}},
        {"as the clock starts", {{0, 59, 2}, {0, 61, 2}}},
        {"a frame at a time", HoldsEvery(100, 37, 1, end)},
        {"a few frames at a time", HoldsEvery(118, 60, 5, end)},
        {"long holds", HoldsEvery(158, 200, 13, end)},
    };
    for (const auto& c : cases) {
        const std::vector<FrameState> held = match.Watch(online, stored, c.m_Holds);
        ExpectSameFrames(straight, held, c.m_Name);
    }
}

// A slow motion (every second frame steps) held in its course runs out
// after as many played frames as unheld, and steps the same frames.
TEST(ReplayWatchHoldTest, ASlowMotionWaitsOutTheHeldFrames)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::FakeOnlineMatching online;
    WatchedMatch match;
    ASSERT_TRUE(match.Boot());
    const std::vector<int> stored = match.Record(online);
    ASSERT_FALSE(stored.empty());
    constexpr int kStart = 300;
    constexpr int kFrames = 40;
    const std::vector<FrameState> straight = match.Watch(online, stored, {}, kStart, kFrames);
    ASSERT_GT(straight.size(), static_cast<std::size_t>(kStart + kFrames));
    const struct {
        const char* m_Name;
        std::vector<Hold> m_Holds;
    } cases[] = {
        {"as it starts", {{0, kStart, 3}}},
        {"on a stepping and on a still frame", {{0, kStart + 10, 1}, {0, kStart + 15, 2}}},
        {"at its last frames", {{0, kStart + kFrames - 1, 4}}},
    };
    for (const auto& c : cases) {
        const std::vector<FrameState> held = match.Watch(online, stored, c.m_Holds, kStart, kFrames);
        ExpectSameFrames(straight, held, c.m_Name);
    }
}

} // namespace
} // namespace application


namespace application {
namespace {

// The watched playback of an online match's record is the match the
// players played, frame by frame: also when their room marks its game
// started only after the round's fighters were prepared (the fighters'
// command tables must take the same input timing then).
TEST(ReplayWatchHoldTest, TheWatchedMatchIsTheRecordedMatchAtEveryFrame)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::FakeOnlineMatching online;
    WatchedMatch match;
    ASSERT_TRUE(match.Boot());
    for (const bool late : {false, true}) {
        std::vector<FrameState> recorded;
        const std::vector<int> stored = match.Record(online, &recorded, late);
        ASSERT_FALSE(stored.empty()) << late;
        ASSERT_GT(recorded.size(), 1000u) << late;
        const std::vector<FrameState> watched = match.Watch(online, stored, {});
        ExpectSameFrames(recorded, watched, late ? "the room's game started late" : "the room's game started");
    }
}

} // namespace
} // namespace application

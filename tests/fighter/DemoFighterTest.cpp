#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/common/NamedEvent.h"
#include "halde/HdTextConversion.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/HeadlessHarness.h"

namespace {

using application::AnimObj;
using application::AnimObjBank;
using application::NamedEvent;
using tarn_test::HeadlessHarness;
template <class T>
using Ptr = halde::HdRefCountablePtr<T>;

// Action numbers of both bank scripts.
enum Action { kIdle = 1, kWalk, kJump, kAttack, kHit, kSpark };

// A bundled fighter and the frames of its demo cycle as its script designs
// them: idle and walk are held by the demo's states, the others run their
// cells once (jump: crouch, air time 2 x take-off speed / gravity + 1,
// landing; attack: wind-up, strike, recovery; hit; spark).
// The brawler's bank also holds its projectile: two more actions (the
// flight and the burst), its object, and the "ガードされた" that ends it.
// The knock-out's down action comes last in both.
struct DemoFighter {
    const char* m_Bank;
    int m_Frames[7]; // by action number
    int m_ActionCount;
    int m_EventNames;
    bool m_FlgProjectile;
    int m_DownAction;
};
const DemoFighter kFighters[] = {
    {"fighter/00", {0, 120, 96, 4 + 33 + 6, 6 + 4 + 10, 8 + 12, 3 * 3}, 15, 25, true, 15},
    {"fighter/01", {0, 120, 84, 4 + 37 + 6, 5 + 4 + 12, 8 + 12, 3 * 3}, 13, 24, false, 13},
};
// The down action's cells: the fall, then the lying cell it loops on.
constexpr int kDownFallFrames = 12;
constexpr int kLyingCell = 2;

void PrintTo(const DemoFighter& fighter, std::ostream* out) { *out << fighter.m_Bank; }

// One simulation step of an object as a trace line.
struct Step {
    int m_Action;
    int m_Cell;
    float m_X;
    float m_Y;
    bool operator==(const Step&) const = default;
};
using Trace = std::vector<Step>;

// A run of one action in a trace.
struct Run {
    int m_Action;
    int m_Frames;
};
std::vector<Run> Runs(const Trace& trace)
{
    std::vector<Run> runs;
    for (const Step& step : trace) {
        if (runs.empty() || runs.back().m_Action != step.m_Action) runs.push_back({step.m_Action, 0});
        ++runs.back().m_Frames;
    }
    return runs;
}

// A harness on the bundled data (or TARN_DATA) with the game resources in
// and the fighter's bank loaded.
class FighterHarness {
public:
    explicit FighterHarness(const char* bankName) : m_Harness(TARN_DATA_DIR)
    {
        m_Ready = m_Harness.BootScriptHostWithin(60) && m_Harness.PrepareGameResourcesWithin(10);
        if (m_Ready) m_Bank = m_Harness.LoadBank(bankName);
    }

    bool IsReady() const { return m_Ready && m_Bank; }
    HeadlessHarness& Get() { return m_Harness; }
    AnimObjBank& GetBank() const { return *m_Bank; }

    // Makes the object and records its steps from now on.
    AnimObj* Track(const char* name)
    {
        AnimObj* obj = m_Harness.MakeObject(*m_Bank, name);
        if (obj) {
            m_Harness.m_AfterSimulation = [this, obj] {
                m_Trace.push_back({obj->m_CurrentAction, obj->m_ActionCellIndex, obj->m_Position.GetX(),
                                   obj->m_Position.GetY()});
            };
        }
        return obj;
    }
    const Trace& GetTrace() const { return m_Trace; }

private:
    HeadlessHarness m_Harness;
    bool m_Ready = false;
    Ptr<AnimObjBank> m_Bank;
    Trace m_Trace;
};

// The demo's trace over the given number of frames, or catch-up passes.
// Each trace boots the bundled game in a process of its own: a second boot
// in one process fails its game script, which stops the program.
Trace DemoTrace(const char* bankName, int count, bool catchUp)
{
    return tarn_test::RunInChildProcess<Step>([&] {
        FighterHarness harness(bankName);
        if (!harness.IsReady() || !harness.Track("demo")) return Trace{};
        if (catchUp) {
            harness.Get().StepCatchUps(count);
        } else {
            harness.Get().StepFrames(count);
        }
        return harness.GetTrace();
    });
}

// The runs are the designed cycle idle, walk, jump, attack, hit, spark and
// again, each as long as designed; the first idle began when the object was
// made (before the first step) and so shows one step less, and the last
// run is cut off by the end of the trace.
void ExpectDesignedCycle(const DemoFighter& fighter, const Trace& trace)
{
    const std::vector<Run> runs = Runs(trace);
    ASSERT_GE(runs.size(), 7u) << "a whole cycle and more";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int expected = static_cast<int>(i % 6) + 1;
        ASSERT_EQ(runs[i].m_Action, expected) << "run " << i;
        if (i + 1 == runs.size()) {
            EXPECT_LE(runs[i].m_Frames, fighter.m_Frames[expected]) << "run " << i;
        } else {
            EXPECT_EQ(runs[i].m_Frames, fighter.m_Frames[expected] - (i == 0 ? 1 : 0)) << "run " << i;
        }
    }
}

class DemoFighterTest : public ::testing::TestWithParam<DemoFighter> {};

TEST_P(DemoFighterTest, BankLoadsFromTheBundledDataWithItsObjectsAndEventNumbers)
{
    FighterHarness harness(GetParam().m_Bank);
    ASSERT_TRUE(harness.IsReady());
    AnimObjBank& bank = harness.GetBank();
    EXPECT_TRUE(bank.HasObject("body"));
    EXPECT_TRUE(bank.HasObject("demo"));
    EXPECT_EQ(bank.HasObject("projectile"), GetParam().m_FlgProjectile);
    ASSERT_NE(bank.GetSpriteData(), nullptr);

    AnimObj* body = harness.Track("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetActionCount(), GetParam().m_ActionCount);
    EXPECT_EQ(body->m_CurrentAction, kIdle) << "the first behaviour chose idle when the body was made";
    EXPECT_EQ(body->GetGuardCategory(), 1) << "the eight guard events form the guard category";

    // The script's event numbers are those of the event table.
    lua_State* L = bank.GetLuaState().GetState();
    lua_getglobal(L, "GAME_EVENT");
    ASSERT_TRUE(lua_istable(L, -1));
    int names = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        const std::string name = lua_tostring(L, -2);
        const std::u16string wide = halde::ToWide(name);
        EXPECT_EQ(lua_tonumber(L, -1), NamedEvent::GetInstance().GetEventId(wide.c_str())) << name;
        ++names;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(names, GetParam().m_EventNames) << "idle, action end, turn, the two knock-outs, hit, neutral, "
                                                 "jump, walk, crouch, the eight guard events, both attacks, the "
                                                 "special and the three damages";
}

TEST_P(DemoFighterTest, BodyFollowsTheEventsOfItsStates)
{
    FighterHarness harness(GetParam().m_Bank);
    ASSERT_TRUE(harness.IsReady());
    AnimObj* body = harness.Track("body");
    ASSERT_NE(body, nullptr);
    const NamedEvent& events = NamedEvent::GetInstance();
    const int walk = events.GetEventId(u"前進");
    const int jump = events.GetEventId(u"垂直Ｊ");
    const int attack = events.GetEventId(u"攻撃Ｃ");
    const int hit = events.GetEventId(u"体ダメージ");
    const int* frames = GetParam().m_Frames;

    // Walking lasts while "前進" comes every frame.
    for (int i = 0; i < 10; ++i) {
        body->PostEvent(walk);
        harness.Get().StepFrame();
        ASSERT_EQ(body->m_CurrentAction, kWalk) << "frame " << i;
    }
    harness.Get().StepFrame();
    EXPECT_EQ(body->m_CurrentAction, kIdle) << "a frame without it stops";

    // Finished actions go back to idle on "アクション終了".
    struct Case {
        int m_Event;
        int m_Action;
    };
    for (const Case& entry : {Case{jump, kJump}, Case{attack, kAttack}, Case{hit, kHit}}) {
        body->PostEvent(entry.m_Event);
        int played = 0;
        do {
            harness.Get().StepFrame();
            ++played;
        } while (body->m_CurrentAction == entry.m_Action && played < 1000);
        EXPECT_EQ(played - 1, frames[entry.m_Action]) << "action " << entry.m_Action;
        EXPECT_EQ(body->m_CurrentAction, kIdle) << "after action " << entry.m_Action;
    }

    // A blow interrupts an attack; a walk request does not.
    body->PostEvent(attack);
    harness.Get().StepFrames(3);
    body->PostEvent(walk);
    harness.Get().StepFrame();
    EXPECT_EQ(body->m_CurrentAction, kAttack);
    body->PostEvent(hit);
    harness.Get().StepFrame();
    EXPECT_EQ(body->m_CurrentAction, kHit);
}

// While a fighter's health is gone its controller posts a knock-out event
// every frame, and while the fighters are held (between rounds) it posts
// "アイドル" and "ニュートラル" every frame. The body goes down from whatever
// it was doing, on the ground also from a jump, falls, lies for as long as
// the knock-out events come, and stands up on the first "ニュートラル"
// without one.
TEST_P(DemoFighterTest, AKnockOutLaysTheBodyDownUntilNeutralComesWithoutIt)
{
    FighterHarness harness(GetParam().m_Bank);
    ASSERT_TRUE(harness.IsReady());
    AnimObj* body = harness.Track("body");
    ASSERT_NE(body, nullptr);
    const NamedEvent& events = NamedEvent::GetInstance();
    const int idle = events.GetEventId(u"アイドル");
    const int neutral = events.GetEventId(u"ニュートラル");
    struct Case {
        const char16_t* m_Before; // the event of what it was doing
        int m_Frames;             // frames of it before the knock-out
        const char16_t* m_KnockOut;
    };
    const Case cases[] = {
        {u"アイドル", 1, u"強攻撃Ｋ．Ｏ"},
        {u"体ダメージ", 4, u"削りＫ．Ｏ"},
        {u"攻撃Ｃ", 8, u"強攻撃Ｋ．Ｏ"},
        {u"垂直Ｊ", 12, u"削りＫ．Ｏ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(halde::ToNarrow(c.m_KnockOut) + " after " + halde::ToNarrow(c.m_Before));
        body->PostEvent(events.GetEventId(c.m_Before));
        harness.Get().StepFrames(c.m_Frames);
        const int knockOut = events.GetEventId(c.m_KnockOut);
        for (int frame = 0; frame < 200; ++frame) {
            body->PostEvent(knockOut);
            body->PostEvent(idle);
            body->PostEvent(neutral);
            harness.Get().StepFrame();
            ASSERT_EQ(body->m_CurrentAction, GetParam().m_DownAction) << "frame " << frame;
            ASSERT_EQ(body->m_Position.GetY(), 0.0f) << "frame " << frame;
            if (frame >= kDownFallFrames) {
                ASSERT_EQ(body->m_ActionCellIndex, kLyingCell) << "frame " << frame;
            }
        }
        body->PostEvent(idle);
        body->PostEvent(neutral);
        harness.Get().StepFrame();
        EXPECT_EQ(body->m_CurrentAction, kIdle);
    }
}

TEST_P(DemoFighterTest, DemoPlaysTheDesignedCycleInFramesAndInCatchUpPasses)
{
    const Trace frames = DemoTrace(GetParam().m_Bank, 600, false);
    ASSERT_EQ(frames.size(), 600u);
    ExpectDesignedCycle(GetParam(), frames);

    const Trace catchUps = DemoTrace(GetParam().m_Bank, 600, true);
    ASSERT_EQ(catchUps.size(), 600u);
    ExpectDesignedCycle(GetParam(), catchUps);
    EXPECT_TRUE(catchUps == frames) << "catch-up passes step the simulation as frames do";
}

TEST_P(DemoFighterTest, TwoRunsGiveTheSameActionCellAndPositionTrace)
{
    const Trace first = DemoTrace(GetParam().m_Bank, 1000, false);
    const Trace second = DemoTrace(GetParam().m_Bank, 1000, false);
    ASSERT_EQ(first.size(), 1000u);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(first[i] == second[i]) << "step " << i;
}

// The Lua memory of a state in bytes.
int LuaMemory(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); }

// An hour of frames at 60 a second. Debug builds with sanitizers step it in
// about ten seconds per bank.
constexpr int kHourOfFrames = 60 * 60 * 60;

TEST_P(DemoFighterTest, AnHourOfTheDemoKeepsTheBankStateMemoryBounded)
{
    FighterHarness harness(GetParam().m_Bank);
    ASSERT_TRUE(harness.IsReady());
    ASSERT_NE(harness.Track("demo"), nullptr);
    lua_State* L = harness.GetBank().GetLuaState().GetState();

    // The peak of the first ten minutes is the state's working size: the
    // bank's collector, one small step after every frame's drawing, keeps
    // up with what the demo's scripts leave behind, so later peaks do not
    // grow beyond it.
    constexpr int kSampleFrames = 1000;
    constexpr int kFirstMinutes = 10 * 60 * 60;
    constexpr int kSlackBytes = 16 * 1024;
    int workingPeak = 0;
    int laterPeak = 0;
    for (int frame = 0; frame < kHourOfFrames; frame += kSampleFrames) {
        harness.Get().StepFrames(kSampleFrames);
        int& peak = frame < kFirstMinutes ? workingPeak : laterPeak;
        peak = std::max(peak, LuaMemory(L));
    }
    EXPECT_LE(laterPeak, workingPeak + kSlackBytes);
    ASSERT_EQ(harness.GetTrace().size(), static_cast<std::size_t>(kHourOfFrames));
    ExpectDesignedCycle(GetParam(), harness.GetTrace());
    ASSERT_EQ(harness.Get().GetLists().size(), 1u);
    EXPECT_LE(harness.Get().GetLists().front()->Count(), 2) << "the demo and at most the spark of its last attack";
}

INSTANTIATE_TEST_SUITE_P(BundledFighters, DemoFighterTest, ::testing::ValuesIn(kFighters),
                         [](const ::testing::TestParamInfo<DemoFighter>& info) {
                             return std::string("fighter_") + std::string(info.param.m_Bank).substr(8);
                         });

} // namespace

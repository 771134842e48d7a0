#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/input/Input.h"
#include "app/input/InputRoot.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"

#include "BundledBattleTestSupport.h"
#include "SnapshotTestBlocks.h"

namespace application {
namespace {

// Raw device bits of the keyboard bindings.
constexpr std::uint32_t kRight = 0x100;
constexpr std::uint32_t kDown = 0x800;
constexpr std::uint32_t kPunch = 0x4;      // p
constexpr std::uint32_t kHeavyPunch = 0x8; // P
constexpr std::uint32_t kKick = 0x1;       // k

// Both sides' raw words, held from the frame on until the next entry. Side
// 0 stands left facing right, side 1 right facing left, so side 1's back is
// right. Side 0's straight punch lands (with its spark, a hit-stop and a
// weak pause), side 1 answers with a kick, then guards a jab by holding
// back; side 0 walks in and throws a fireball while side 1 crouches.
struct ScriptedInput {
    int m_Frame;
    std::uint32_t m_Side0;
    std::uint32_t m_Side1;
};
constexpr ScriptedInput kInputs[] = {
    {0, 0, 0},
    {4, kHeavyPunch, 0},
    {6, 0, 0},
    {46, kRight, kKick},
    {48, kRight, 0},
    {112, kRight, kRight},
    {118, kPunch, kRight},
    {120, 0, kRight},
    {134, 0, 0},
    {136, kDown, kDown},
    {138, kDown | kRight, kDown},
    {140, kRight, kDown},
    {142, kRight | kPunch, kDown},
    {144, 0, 0},
};
// A weak pause of the first fighter, started as its scripts start one.
constexpr int kWeakPauseFrame = 12;
constexpr int kWeakPauseFrames = 12;
// The snapshot frame and the frames run on from it.
constexpr int kSnapshotFrame = 14;
constexpr int kRunOnFrames = 140;
// The battle identities' seed.
constexpr std::uint32_t kIdentitySeed = 0x5eed;

// The bundled battle of the two demo fighters, a step apart, driven by the
// scripted inputs frame by frame.
class ScriptedBattle {
public:
    ScriptedBattle() { AnimObjIdentity::Install(&m_Identities); }
    ~ScriptedBattle()
    {
        // The controllers outlive the battle; their inputs must not outlive
        // the node that owns them.
        Player(0).SetInput(nullptr);
        Player(1).SetInput(nullptr);
        AnimObjIdentity::Install(nullptr);
    }

    ::testing::AssertionResult Start() { return bundled_battle_test::StartBareBattleAStepApart(m_Harness); }

    // One frame of the script: drawn, or as a catch-up pass.
    void Step(bool drawn)
    {
        ApplyInputs();
        if (m_Frame == kWeakPauseFrame) Body(0).GetHook()->StartWeakPause(Body(0), kWeakPauseFrames);
        if (drawn) {
            m_Harness.StepFrame();
        } else {
            m_Harness.StepCatchUps(1);
        }
        ++m_Frame;
    }
    void Run(int frames, bool drawn = true)
    {
        for (int i = 0; i < frames; ++i) Step(drawn);
    }

    // Frames drawn with the scene advance lock held, as a watched match
    // holds the battle while its data has not arrived: the battle stands
    // still and the script's frame does not advance.
    void Hold(int frames)
    {
        GamePause::GetInstance().SetSceneAdvanceLock(true);
        for (int i = 0; i < frames; ++i) m_Harness.StepFrame();
        GamePause::GetInstance().SetSceneAdvanceLock(false);
    }

    int GetFrame() const noexcept { return m_Frame; }
    void SetFrame(int frame) noexcept { m_Frame = frame; }

    static AnimObj& Body(int side) { return bundled_battle_test::FighterBody(side); }
    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

private:
    void ApplyInputs()
    {
        const ScriptedInput* current = &kInputs[0];
        for (const ScriptedInput& input : kInputs) {
            if (input.m_Frame <= m_Frame) current = &input;
        }
        Player(0).SetInput(halde::MakeRefCounted<Input>(*m_Node, 0, current->m_Side0));
        Player(1).SetInput(halde::MakeRefCounted<Input>(*m_Node, 1, current->m_Side1));
    }

    // The program builds its input root in its start-up list, before the
    // scene manager joins the frame loop: a catch-up pass then steps the
    // fighters' input before the scenes, as a drawn frame does.
    static bool BuildInputRoot()
    {
        InputRoot::GetInstance();
        return true;
    }

    bool m_FlgInputRootBuilt = BuildInputRoot();
    AnimObjIdentity m_Identities{kIdentitySeed};
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    int m_Frame = 0;
};

// The XML archive without the elements of the given names: each from its
// opening tag ("<name>" or "<name " with attributes) up to the first closing
// tag of that name. A plain scan, as the archives are large and a case
// filters hundreds of them (std::regex took minutes under the sanitizers).
std::string WithoutElements(const std::string& xml, std::initializer_list<std::string_view> names)
{
    std::string kept;
    kept.reserve(xml.size());
    std::size_t copied = 0;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        for (const std::string_view name : names) {
            const std::size_t after = at + 1 + name.size();
            if (xml.compare(at + 1, name.size(), name) != 0 || after >= xml.size() ||
                (xml[after] != ' ' && xml[after] != '>')) {
                continue;
            }
            const std::string closing = "</" + std::string(name) + ">";
            const std::size_t close = xml.find(closing, after);
            if (close == std::string::npos) continue;
            kept.append(xml, copied, at - copied);
            copied = close + closing.size();
            at = copied - 1;
            break;
        }
    }
    kept.append(xml, copied, std::string::npos);
    return kept;
}

// The XML archive without the members that only drawn frames change.
std::string WithoutDrawnMembers(const std::string& xml)
{
    return WithoutElements(xml, {"m_Transform", "m_HSVA", "m_ShakeFrameCount", "m_ShakeParametric"});
}

TEST(BattleDeterminismTest, ASnapshotRestoredInAHitStopAndAWeakPauseReplaysTheSameFrames)
{
    ScriptedBattle battle;
    ASSERT_TRUE(battle.Start());
    battle.Run(kSnapshotFrame);
    ASSERT_GT(GamePause::GetInstance().m_WeakPauseFrameCount, 0) << "the snapshot falls in a weak pause";
    ASSERT_GT(ScriptedBattle::Player(0).m_HitStopCounter + ScriptedBattle::Player(1).m_HitStopCounter, 0u)
        << "and in a hit-stop";
    const AnimObjList& side0 = *BattlerNode::GetCurrent()->GetPlayer(0).anim_list;
    ASSERT_EQ(side0.Count(), 2) << "the straight punch's spark lives";
    const std::string snapshot = snapshot_test::SaveBattle();
    ASSERT_FALSE(snapshot.empty()) << "the battle scene runs";

    battle.Run(kRunOnFrames);
    const std::string first = snapshot_test::SaveBattle();
    ASSERT_NE(first, snapshot) << "the battle moved on";
    EXPECT_LT(ScriptedBattle::Player(1).m_health.m_health, ScriptedBattle::Player(1).m_health.m_FullHealth);
    ASSERT_EQ(side0.Count(), 2) << "the spark has burnt out, the fireball flies";
    EXPECT_EQ(side0.GetNext(*side0.GetFirst())->m_ObjName, "projectile");

    ASSERT_TRUE(snapshot_test::LoadBattle(snapshot));
    EXPECT_EQ(side0.Count(), 2) << "the spark was made again";
    EXPECT_EQ(snapshot_test::SaveBattle(), snapshot) << "the load restored the snapshot";
    battle.SetFrame(kSnapshotFrame);
    battle.Run(kRunOnFrames);
    EXPECT_EQ(snapshot_test::SaveBattle(), first);
}

TEST(BattleDeterminismTest, CatchUpPassesSimulateAsDrawnFramesDo)
{
    ScriptedBattle battle;
    ASSERT_TRUE(battle.Start());
    battle.Run(kSnapshotFrame);
    const std::string snapshot = snapshot_test::SaveBattle();
    battle.Run(kRunOnFrames);
    const std::string drawn = WithoutDrawnMembers(snapshot_test::SaveBattleXml());

    ASSERT_TRUE(snapshot_test::LoadBattle(snapshot));
    battle.SetFrame(kSnapshotFrame);
    battle.Run(kRunOnFrames, false);
    EXPECT_EQ(WithoutDrawnMembers(snapshot_test::SaveBattleXml()), drawn);
}

// A watched match's script releases the scene advance lock at every frame
// it plays, whether or not it held the battle before (it holds it only
// while the frame's data has not arrived yet), at the frame's start or
// after the scenes were updated.
class AdvanceLockRelease final : public RendererHook {
public:
    explicit AdvanceLockRelease(int code) { JoinRendererList(code); }
    ~AdvanceLockRelease() override { LeaveRendererLists(); }
    AdvanceLockRelease(const AdvanceLockRelease&) = delete;
    AdvanceLockRelease& operator=(const AdvanceLockRelease&) = delete;

    void OnRendererEvent(int) override { GamePause::GetInstance().SetSceneAdvanceLock(false); }
};

// The state after each frame of a run from the snapshot on.
std::vector<std::string> RunAndKeepStates(ScriptedBattle& battle, int frames)
{
    std::vector<std::string> states;
    for (int i = 0; i < frames; ++i) {
        battle.Step(true);
        states.push_back(WithoutDrawnMembers(snapshot_test::SaveBattleXml()));
    }
    return states;
}

// Releasing a lock that was not held changes nothing: the weak pause of a
// hit holds the same frames and ends (with its off trigger) at the same
// frame as in a battle nobody watches.
TEST(BattleDeterminismTest, ReleasingASceneAdvanceLockNotHeldLeavesTheWeakPauseAsItWas)
{
    ScriptedBattle battle;
    ASSERT_TRUE(battle.Start());
    battle.Run(kWeakPauseFrame - 1);
    const std::string snapshot = snapshot_test::SaveBattle();
    constexpr int kFrames = kWeakPauseFrames + 20;
    const std::vector<std::string> plain = RunAndKeepStates(battle, kFrames);

    for (const int code : {Renderer::kHookFrameStart, Renderer::kHookAfterUpdate}) {
        ASSERT_TRUE(snapshot_test::LoadBattle(snapshot));
        battle.SetFrame(kWeakPauseFrame - 1);
        const AdvanceLockRelease release(code);
        const std::vector<std::string> released = RunAndKeepStates(battle, kFrames);
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(released[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(i)])
                << "hook " << code << ", frame " << kWeakPauseFrame - 1 + i;
        }
    }
}

// The attack clock ticks after every drawn frame, held ones included, and
// stamps the attacks with it; the order of the stamps is all the battle
// reads of them.
std::string WithoutAttackClock(const std::string& xml)
{
    return WithoutElements(xml, {"AgingTimer", "m_TickAge"});
}

// Holding the battle with the scene advance lock, at any frame of a hit's
// weak pause (its last one included, whose count has already run out) and
// after it, and releasing it, gives the frames of a battle never held.
TEST(BattleDeterminismTest, ABattleHeldByTheSceneAdvanceLockGoesOnAsIfNeverHeld)
{
    ScriptedBattle battle;
    ASSERT_TRUE(battle.Start());
    battle.Run(kWeakPauseFrame - 1);
    const std::string snapshot = snapshot_test::SaveBattle();
    constexpr int kFrames = kWeakPauseFrames + 20;
    std::vector<std::string> plain = RunAndKeepStates(battle, kFrames);
    for (std::string& state : plain) state = WithoutAttackClock(state);

    for (int held = kWeakPauseFrame; held < kWeakPauseFrame + kWeakPauseFrames + 4; ++held) {
        ASSERT_TRUE(snapshot_test::LoadBattle(snapshot));
        battle.SetFrame(kWeakPauseFrame - 1);
        for (int i = 0; i < kFrames; ++i) {
            if (battle.GetFrame() == held) battle.Hold(3);
            battle.Step(true);
            ASSERT_EQ(WithoutAttackClock(WithoutDrawnMembers(snapshot_test::SaveBattleXml())),
                      plain[static_cast<std::size_t>(i)])
                << "held before frame " << held << ", frame " << battle.GetFrame() - 1;
        }
    }
}

// Each run in a process of its own, forked before anything of the battle
// exists, writes its final archive to a file.
TEST(BattleDeterminismTest, TwoFreshRunsWithTheSameInputsGiveTheSameArchives)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path paths[] = {folder / ("tarn_fresh_run_a_" + std::to_string(getpid())),
                                           folder / ("tarn_fresh_run_b_" + std::to_string(getpid()))};
    for (const std::filesystem::path& path : paths) {
        EXPECT_EXIT(
            {
                ScriptedBattle battle;
                if (!battle.Start()) std::_Exit(2);
                battle.Run(kSnapshotFrame + kRunOnFrames);
                std::ofstream(path, std::ios::binary) << snapshot_test::SaveBattle();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string first = read(paths[0]);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(read(paths[1]), first);
    for (const std::filesystem::path& path : paths) std::filesystem::remove(path);
}

} // namespace
} // namespace application

// The identities of the battle's objects on the bundled game: the battle
// seeds its own source when its scene starts, so runs with one seed make the
// same identities, and a re-simulation after a snapshot load makes the ones
// the first simulation made.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/input/Input.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ChildProcess.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"

#include "BundledBattleTestSupport.h"
#include "SnapshotTestBlocks.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using tarn_test::RunInChildProcess;

// Every identity of the battle's objects, side 0's list first, as bytes.
std::vector<int> BattleIdentities()
{
    std::vector<int> bytes;
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        const AnimObjList& list = *BattlerNode::GetCurrent()->GetPlayer(side).anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            bytes.insert(bytes.end(), obj->m_UUID.begin(), obj->m_UUID.end());
        }
    }
    return bytes;
}

// The bundled game's match as a confirm on the title starts it (its script,
// its battle scene, the computer on side 1), two seconds into the battle:
// the identities of every object of the battle.
std::vector<int> MatchIdentities(std::uint32_t seed)
{
    HeadlessHarness harness(TARN_DATA_DIR, seed);
    if (!harness.BootScriptHostWithin(60) || !harness.StartBundledBattleWithin(300)) return {};
    for (int i = 0; i < 300 && !bundled_battle_test::IsBattleSceneSetUp(); ++i) harness.StepFrame();
    if (!bundled_battle_test::IsBattleSceneSetUp()) return {};
    harness.StepFrames(120);
    return BattleIdentities();
}

TEST(BattleIdentityTest, TheProgramsMatchMakesTheSameIdentitiesForTheSameSeed)
{
    constexpr std::uint32_t kSeed = HeadlessHarness::kDefaultSeed;
    const std::vector<int> first = RunInChildProcess<int>([] { return MatchIdentities(kSeed); });
    const std::vector<int> second = RunInChildProcess<int>([] { return MatchIdentities(kSeed); });
    const std::vector<int> other = RunInChildProcess<int>([] { return MatchIdentities(kSeed + 1); });
    ASSERT_GE(first.size(), 32u) << "both bodies have identities";
    EXPECT_EQ(second, first);
    ASSERT_GE(other.size(), 32u);
    EXPECT_NE(std::vector<int>(other.begin(), other.begin() + 32), std::vector<int>(first.begin(), first.begin() + 32))
        << "another seed gives other identities";
}

constexpr int kThrowFrames = 40;

bool HasProjectile(int side)
{
    const AnimObjList& list = *BattlerNode::GetCurrent()->GetPlayer(side).anim_list;
    for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
        if (obj->m_ObjName == "projectile") return true;
    }
    return false;
}

// Side 0 throws its fireball from a snapshot twice: the projectile keeps its
// identity, although something outside the battle drew from the
// program-wide source in between.
TEST(BattleIdentityTest, AProjectileMadeAgainAfterALoadGetsItsFirstIdentity)
{
    HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(bundled_battle_test::StartBareBattleAStepApart(harness));
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    PlayerController& side0 = PlayerPort::GetInstance().GetPlayer(0);
    PlayerController& side1 = PlayerPort::GetInstance().GetPlayer(1);
    side1.SetInput(halde::MakeRefCounted<Input>(*node, 1, 0));
    const std::string block = snapshot_test::SaveBattle();
    ASSERT_FALSE(block.empty());

    // Every frame's identities, and in how many frames the fireball flew.
    int projectileFrames = 0;
    const auto throwFireball = [&] {
        std::vector<int> seen;
        for (int frame = 0; frame < kThrowFrames; ++frame) {
            side0.SetInput(halde::MakeRefCounted<Input>(*node, 0, tarn_test::FireballMotionWord(frame)));
            harness.StepFrame();
            if (HasProjectile(0)) ++projectileFrames;
            const std::vector<int> identities = BattleIdentities();
            seen.insert(seen.end(), identities.begin(), identities.end());
        }
        return seen;
    };
    const std::vector<int> first = throwFireball();
    ASSERT_GT(projectileFrames, 0) << "side 0 threw its fireball";

    ASSERT_TRUE(snapshot_test::LoadBattle(block));
    EXPECT_FALSE(HasProjectile(0)) << "the block was saved before the throw";
    AnimObjIdentity::GetCurrent().Draw();
    const int firstProjectileFrames = projectileFrames;
    const std::vector<int> again = throwFireball();
    side0.SetInput(nullptr);
    side1.SetInput(nullptr);
    EXPECT_EQ(projectileFrames, 2 * firstProjectileFrames);
    EXPECT_EQ(again, first);
}

} // namespace
} // namespace application

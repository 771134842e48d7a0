/*
 * Runs a real battle on a headless harness and checks what saving, loading and hashing it through
 * SerializeManager restore, keep or leave out. Most of the tests take a save as a byte string,
 * disturb the live battle or the bytes, load, and compare a new save with the first, which works
 * because saving an unchanged battle gives the same bytes. The battle and its profile are reached
 * through static accessors, so the helpers act on whatever battle is current and must be called
 * after the fixture has started one.
 */
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/binary_oarchive.hpp>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/snapshot/BattleSceneArchiveData.h"
#include "app/snapshot/SerializeManager.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

#include "BundledBattleTestSupport.h"
#include "SnapshotTestBlocks.h"

namespace application {
namespace {

// The bundled battle of the two demo fighters, booted the program's way on
// the headless harness, a step apart.
class DemoBattleSnapshotTest : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests may use the
    // current battle without checking that it started.
    void SetUp() override { ASSERT_TRUE(bundled_battle_test::StartFightersAStepApart(m_Harness)); }

    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
};

TEST_F(DemoBattleSnapshotTest, ALoadRestoresTheArchivedMembersAndKeepsTheOthers)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    AnimObj& body = bundled_battle_test::FighterBody(1);
    const std::int32_t roundTime = profile.m_RoundTimeCount;
    const halde::HdVector3 position = body.m_Position;
    const std::string block = snapshot_test::SaveBattle();
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(snapshot_test::SaveBattle(), block) << "two saves without a change give the same bytes";

    profile.m_RoundTimeCount = roundTime - 0x50000;
    profile.m_ArcadeStage = 7;
    body.m_Position = halde::HdVector3{120.0f, 0.0f, 0.0f};
    ASSERT_TRUE(snapshot_test::LoadBattle(block));

    EXPECT_EQ(profile.m_RoundTimeCount, roundTime);
    EXPECT_EQ(body.m_Position.GetX(), position.GetX());
    EXPECT_EQ(profile.m_ArcadeStage, 7) << "outside the battle record";
    EXPECT_EQ(snapshot_test::SaveBattle(), block);
    m_Harness.StepFrames(3);
}

std::string SaveHashBlock()
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    // The manager hands out a block that the caller must release with free. A failed save gives an
    // empty string, and free accepts the pointer if it stayed null.
    const bool saved = SerializeManager::GetInstance().SaveBattleSceneHashBlock(&block, &length);
    std::string bytes;
    if (saved) bytes.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
    std::free(block);
    return bytes;
}

// Each peer of an online match counts the skill-hit statistics of its own
// player's fighter only: the two peers' counts differ for the same battle.
// A rollback puts them back (they are in the save), but the hash the peers
// compare leaves them out, and nothing else.
TEST_F(DemoBattleSnapshotTest, TheHashSaveLeavesOutOnlyThisProgramsSkillHitStatistics)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    const BattleProfile::BattleSkillHitData counted = profile.m_BattleSkillHitData;
    const std::string hashed = SaveHashBlock();
    const std::string saved = snapshot_test::SaveBattle();
    ASSERT_FALSE(hashed.empty());

    profile.m_BattleSkillHitData.skill_hit = counted.skill_hit + 2;
    profile.m_BattleSkillHitData.max_cancel = counted.max_cancel + 1;
    EXPECT_TRUE(SaveHashBlock() == hashed);
    // The hash save must leave the live counts as it found them, since the battle goes on with
    // them.
    EXPECT_EQ(profile.m_BattleSkillHitData.skill_hit, counted.skill_hit + 2) << "the counts are back";
    EXPECT_EQ(profile.m_BattleSkillHitData.max_cancel, counted.max_cancel + 1);
    EXPECT_FALSE(snapshot_test::SaveBattle() == saved) << "the save keeps the counts";
    ASSERT_TRUE(snapshot_test::LoadBattle(saved));
    EXPECT_EQ(profile.m_BattleSkillHitData, counted);

    // The load above put the counts back to their first values, so the round time is the one
    // difference from the hashed state.
    profile.m_RoundTimeCount -= 0x10000;
    EXPECT_FALSE(SaveHashBlock() == hashed) << "the battle's own state is hashed";
}

TEST_F(DemoBattleSnapshotTest, ACutBlockIsRefusedWithTheLineAndTheBattleRunsOn)
{
    const std::string block = snapshot_test::SaveBattle();
    ASSERT_FALSE(block.empty());
    {
        tarn_test::CapturingLog log;
        EXPECT_FALSE(snapshot_test::LoadBattle(block.substr(0, block.size() - 40)));
        ASSERT_EQ(log.GetLines().size(), 1u) << log.GetText();
        // rfind from position 0 tests for a prefix; the rest of the line is left open.
        EXPECT_EQ(log.GetLines()[0].rfind("> SerializeManager: LoadBattleScene battle_scene: ", 0), 0u);
    }
    // The caller ends the match after a failed load; a good block still
    // loads and the battle steps on.
    ASSERT_TRUE(snapshot_test::LoadBattle(block));
    EXPECT_EQ(snapshot_test::SaveBattle(), block);
    m_Harness.StepFrames(5);
    // Different bytes show that the battle moved on, which five steps without a failure would not
    // show.
    EXPECT_NE(snapshot_test::SaveBattle(), block);
}

// Side 0's objects in list order.
std::vector<AnimObj*> Side0Objects()
{
    std::vector<AnimObj*> objects;
    const AnimObjList& list = *BattlerNode::GetCurrent()->GetPlayer(0).anim_list;
    for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) objects.push_back(obj);
    return objects;
}

// The fighter's script makes its fireball this way.
AnimObj* ThrowProjectile(float x)
{
    AnimObj& body = bundled_battle_test::FighterBody(0);
    body.CreateDerivedObject("projectile", false, false, x, 150.0f);
    // The new object is linked right behind the body, so the body's successor is the projectile
    // just made. A further throw therefore pushes the earlier ones one place back.
    AnimObj* made = BattlerNode::GetCurrent()->GetPlayer(0).anim_list->GetNext(body);
    return made && made->m_ObjName == "projectile" ? made : nullptr;
}

TEST_F(DemoBattleSnapshotTest, ALoadKeepsLiveProjectilesRemakesLostOnesAndDeletesTheOthers)
{
    AnimObj* const older = ThrowProjectile(60.0f);
    AnimObj* const newer = ThrowProjectile(90.0f);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    const std::vector<AnimObj*> stored = Side0Objects();
    ASSERT_EQ(stored.size(), 3u) << "the body, then the newer projectile, then the older";
    // The identity is copied out now because older is deleted below; the object made again is then
    // matched by this value and not by the old pointer.
    const AnimObjIdentity::Uuid olderId = older->m_UUID;
    const std::string block = snapshot_test::SaveBattle();
    ASSERT_FALSE(block.empty());

    m_Harness.StepFrame();
    delete older;
    AnimObj* const unsaved = ThrowProjectile(120.0f);
    ASSERT_NE(unsaved, nullptr);
    // Out of the stored order: the kept projectile goes back behind the body.
    BattlerNode::GetCurrent()->GetPlayer(0).anim_list->PushBack(*newer);
    // The block holds the body, newer and older; the live list holds the body, newer and unsaved.
    // The load therefore keeps two objects, makes one and deletes one, and unsaved must not be
    // used afterwards.
    ASSERT_TRUE(snapshot_test::LoadBattle(block));

    const std::vector<AnimObj*> restored = Side0Objects();
    ASSERT_EQ(restored.size(), 3u) << "the projectile the block does not hold is gone";
    EXPECT_EQ(restored[0], stored[0]);
    EXPECT_EQ(restored[1], newer) << "the live projectile was kept, not made again";
    EXPECT_EQ(restored[2]->m_UUID, olderId) << "the lost one was made again under its identity";
    EXPECT_EQ(restored[2]->GetParent(), stored[0]);
    EXPECT_EQ(snapshot_test::SaveBattle(), block);
    m_Harness.StepFrames(3);
}

// The block is what Boost's own binary archive writes for the record, with
// projectiles in flight: the block's writer only skips Boost's dispatch.
TEST_F(DemoBattleSnapshotTest, TheBlockHoldsTheBytesOfBoostsBinaryArchive)
{
    ASSERT_NE(ThrowProjectile(60.0f), nullptr);
    ASSERT_NE(ThrowProjectile(90.0f), nullptr);
    m_Harness.StepFrames(2);
    const std::string block = snapshot_test::SaveBattle();
    ASSERT_FALSE(block.empty());
    std::ostringstream stream;
    {
        // The archive is destroyed before the stream is read, so that its output is complete.
        // no_header matches the block, which starts with the record itself.
        boost::archive::binary_oarchive archive(stream, boost::archive::no_header);
        // No step runs between the save and this record, so both describe the same battle.
        BattleSceneArchiveData record = BattleSceneArchiveData::ForBattle(*BattlerNode::GetCurrent());
        archive << record;
    }
    EXPECT_TRUE(stream.str() == block) << "Boost wrote " << stream.str().size() << " bytes, the block has "
                                       << block.size();
}

TEST_F(DemoBattleSnapshotTest, TheArchiveKindsOfTheBattleRecord)
{
    SerializeManager& manager = SerializeManager::GetInstance();
    const BattleSceneArchiveData record = BattleSceneArchiveData::ForBattle(*BattlerNode::GetCurrent());
    std::uint8_t untouched = 0;
    std::uint8_t* block = &untouched;
    std::int32_t length = 5;
    // The writer accepts no archive kind 3. The two odd start values show that a refused call
    // leaves its outputs alone.
    EXPECT_FALSE(manager.WriteBattleSceneArchive(record, &block, &length, 3));
    EXPECT_EQ(block, &untouched);
    EXPECT_EQ(length, 5);

    EXPECT_FALSE(snapshot_test::WriteBattle(SerializeManager::kArchiveText).empty());
    const std::string xml = snapshot_test::WriteBattle(SerializeManager::kArchiveXml);
    EXPECT_EQ(xml.rfind("<battle_scene", 0), 0u) << xml.substr(0, 80);
    std::size_t at = 0;
    for (const char* name : {"BattleProfile", "BattlerNode", "PlayerPort", "AllInstanceSlowTickCounter", "GamePause",
                             "BattleCamera", "AgingTimer", "BattleBGColorManager", "MainRandom", "AnimObjIdentity"}) {
        // The search starts at the tag found before, so a record that is present but out of order
        // fails as a missing one does. The closing ">" keeps a name from matching a longer one.
        const std::size_t found = xml.find(std::string("<") + name + ">", at);
        ASSERT_NE(found, std::string::npos) << name << " after the records before it";
        at = found;
    }
}

} // namespace
} // namespace application

/*
 * Checks that three scenes can be saved to byte blocks and loaded back through the manager's
 * singleton, and that requests which cannot be met are refused. A test first puts scenes by hand
 * into the scene manager's sets, then goes through Save and Load, which reach the manager by
 * member pointers so that one test body can serve several scenes. The results are read from the
 * returned bytes, the battle profile, MainRandom and the captured log. Scene sets and profile are
 * process-wide, so the fixture clears both after a test; MainRandom is not cleared, and the test
 * that needs it seeds it itself.
 */
#include "app/snapshot/SerializeManager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/scene/SceneSet.h"
#include "app/script/GameRandom.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using SaveOperation = bool (SerializeManager::*)(std::uint8_t**, std::int32_t*);
using LoadOperation = bool (SerializeManager::*)(const std::uint8_t*, std::int32_t);

// Ties a scene's name to its own save and load, so that loops and parameterised tests can treat
// the three scenes alike. The name must match the one the manager looks for, because the round
// trip test creates its scene from it.
struct SceneOperations {
    const char* m_Scene;
    SaveOperation m_Save;
    LoadOperation m_Load;
};
constexpr SceneOperations kBattle{"battle_scene", &SerializeManager::SaveBattleScene,
                                  &SerializeManager::LoadBattleScene};
constexpr SceneOperations kCharacterSelect{"character_select_scene", &SerializeManager::SaveCharacterSelectScene,
                                           &SerializeManager::LoadCharacterSelectScene};
constexpr SceneOperations kOrderSelect{"order_select_scene", &SerializeManager::SaveOrderSelectScene,
                                       &SerializeManager::LoadOrderSelectScene};
constexpr SceneOperations kAllScenes[] = {kBattle, kCharacterSelect, kOrderSelect};

// What a save answered, with its block as bytes (the block itself freed).
struct Saved {
    bool m_Answer = false;
    bool m_FlgNullBlock = false;
    std::int32_t m_Length = -1;
    std::string m_Bytes;
};

// Runs one save and takes over its block. The outputs start as a non-null pointer and the length
// 99, so a refused save passes the checks for null and 0 only if the manager writes both; had it
// left them alone, the test would see false and 99.
Saved Save(const SceneOperations& scene)
{
    std::uint8_t sentinel = 0;
    std::uint8_t* block = &sentinel;
    std::int32_t length = 99;
    Saved saved;
    // The parentheses are needed, as a call binds tighter than the member pointer operator.
    saved.m_Answer = (SerializeManager::GetInstance().*scene.m_Save)(&block, &length);
    saved.m_FlgNullBlock = block == nullptr;
    saved.m_Length = length;
    // After a refusal the pointer may still be the address of the local sentinel, which must not
    // be copied from or handed to free.
    if (saved.m_Answer) {
        saved.m_Bytes.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
        // The caller owns the block and releases it with free, so the manager has to allocate it
        // with malloc or its kin.
        std::free(block);
    }
    return saved;
}

bool Load(const SceneOperations& scene, const std::string& bytes)
{
    return (SerializeManager::GetInstance().*scene.m_Load)(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                          static_cast<std::int32_t>(bytes.size()));
}

// Scenes of the program's scene manager made by hand: named, in one of its
// two sets, running or not. Every scene goes at the end of the test.
class SerializeManagerSceneTest : public ::testing::Test {
protected:
    // Runs after the test body even when an ASSERT has left it early, so a failed test does not
    // pass its scenes or profile values on to the next one.
    ~SerializeManagerSceneTest() override
    {
        for (const bool afterRender : {true, false}) SceneManager::GetInstance().GetSet(afterRender).DeleteAll();
        BattleProfile::GetInstance().Reset();
    }

    // Stages a scene without starting it: the running flag is written directly. That has to happen
    // before the move, which leaves the local pointer null and the set as owner.
    static void AddScene(const char* name, bool afterRender, bool running)
    {
        auto scene = std::make_unique<SceneRoot>(name);
        scene->m_FlgRunning = running;
        SceneManager::GetInstance().GetSet(afterRender).AddScene(std::move(scene));
    }
};

// A scene is running here, but under a name none of the operations belongs to, so the manager must
// compare names and not merely find something running.
TEST_F(SerializeManagerSceneTest, WithoutARunningSceneEverySaveAndLoadAnswersFalse)
{
    AddScene("title_scene", true, true);
    for (const SceneOperations& scene : kAllScenes) {
        const Saved saved = Save(scene);
        EXPECT_FALSE(saved.m_Answer) << scene.m_Scene;
        EXPECT_TRUE(saved.m_FlgNullBlock) << scene.m_Scene;
        EXPECT_EQ(saved.m_Length, 0) << scene.m_Scene;
        // 64 zero bytes make a non-null, non-empty block, so the refusal cannot come from the
        // check for null or empty input.
        EXPECT_FALSE(Load(scene, std::string(64, '\0'))) << scene.m_Scene;
    }
}

TEST_F(SerializeManagerSceneTest, OnlyTheOperationsOfTheRunningSceneWork)
{
    // Placed in the set before rendering, so the successful save below also shows that this set is
    // searched.
    AddScene("character_select_scene", false, true);
    const Saved battle = Save(kBattle);
    EXPECT_FALSE(battle.m_Answer);
    EXPECT_TRUE(battle.m_FlgNullBlock);
    EXPECT_EQ(battle.m_Length, 0);
    EXPECT_FALSE(Save(kOrderSelect).m_Answer);
    const Saved select = Save(kCharacterSelect);
    ASSERT_TRUE(select.m_Answer);
    EXPECT_EQ(static_cast<std::size_t>(select.m_Length), select.m_Bytes.size());
    // The same valid bytes are refused twice and then accepted, which leaves the running scene as
    // the deciding difference between the three loads.
    EXPECT_FALSE(Load(kBattle, select.m_Bytes));
    EXPECT_FALSE(Load(kOrderSelect, select.m_Bytes));
    EXPECT_TRUE(Load(kCharacterSelect, select.m_Bytes));
}

// The after-render set is asked first; a stopped scene there does not hide a
// running one of the same name before rendering.
TEST_F(SerializeManagerSceneTest, AStoppedSceneIsNotRunningUnlessTheOtherSetRunsOne)
{
    AddScene("order_select_scene", true, false);
    EXPECT_FALSE(Save(kOrderSelect).m_Answer);
    // The stopped scene stays in the other set, so the search has to go on past a match that is
    // not running.
    AddScene("order_select_scene", false, true);
    EXPECT_TRUE(Save(kOrderSelect).m_Answer);
}

TEST_F(SerializeManagerSceneTest, ANullOrEmptyBlockIsNotRead)
{
    // The scene runs and the block is valid, so the pointer or the length is the sole reason for
    // each refusal below.
    AddScene("character_select_scene", true, true);
    const Saved saved = Save(kCharacterSelect);
    ASSERT_TRUE(saved.m_Answer);
    SerializeManager& manager = SerializeManager::GetInstance();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(saved.m_Bytes.data());
    EXPECT_FALSE(manager.LoadCharacterSelectScene(nullptr, saved.m_Length));
    EXPECT_FALSE(manager.LoadCharacterSelectScene(bytes, 0));
    // A negative length must be caught while still signed; converted to an unsigned size, -5 would
    // become a huge one.
    EXPECT_FALSE(manager.LoadCharacterSelectScene(bytes, -5));
    // A successful load sets this flag, as the round trip test shows, so false means that the
    // refused calls left the record alone.
    EXPECT_FALSE(BattleProfile::GetInstance().m_CharselSceneTeamOrganizer[0].m_FlgRestored) << "nothing was read";
}

TEST_F(SerializeManagerSceneTest, TwoSavesWithoutAChangeGiveTheSameBytes)
{
    AddScene("character_select_scene", true, true);
    // Gives the second record a value of its own, so the comparison does not rest on default
    // contents alone.
    BattleProfile::GetInstance().m_CharselSceneTeamOrganizer[1].cursor_y = 3.25;
    const Saved first = Save(kCharacterSelect);
    const Saved second = Save(kCharacterSelect);
    ASSERT_TRUE(first.m_Answer);
    // Also covers the answer of the second save: a refused one leaves its bytes empty, which
    // cannot equal the first block.
    EXPECT_EQ(second.m_Bytes, first.m_Bytes);
}

// Each select scene: its records come back exactly, with their restored
// flags, and so do MainRandom and the order random picks choose from; a
// member of the profile outside the records keeps its changed value.
struct SelectCase {
    // Becomes the end of the test's name, where gtest accepts letters, digits and underscores.
    const char* m_Name;
    SceneOperations m_Operations;
    // Whether the scene's block contains the two team organizer records; it decides which half of
    // the final checks applies.
    bool m_FlgHoldsSelecters;
};

class SelectSceneRoundTripTest : public SerializeManagerSceneTest,
                                 public ::testing::WithParamInterface<SelectCase> {};

// Sets values, saves, changes them, loads and compares. Without the changes in the middle the
// comparisons would pass even if the load did nothing.
TEST_P(SelectSceneRoundTripTest, ALoadRestoresTheRecordsTheDrawsAndThePickOrder)
{
    const SelectCase& select = GetParam();
    AddScene(select.m_Operations.m_Scene, true, true);
    BattleProfile& profile = BattleProfile::GetInstance();
    BattleProfile::CharselSceneTeamOrganizerData& first = profile.m_CharselSceneTeamOrganizer[0];
    // 0.1 has no exact binary form, so the exact comparison after the load fails if the number
    // passes through a float (about 0.1000000015) or a rounded text.
    first.cursor_x = 0.1;
    first.color_select_flg_alternative_color = true;
    profile.m_ArcadeSelectUITimeCounter.max_time = 30.0;
    profile.m_ArcadeSelectUITimeCounter.time = 0.1;
    profile.m_RoundTimeCount = 0x630000;
    profile.m_ArcadeStage = 4;
    profile.m_RandomSelectAvatarList = {3, 1, 2};
    // One draw after seeding puts the generator in mid-sequence. The copy is taken before the save
    // and another draw follows it, so the final comparison holds only if the load brings the state
    // back.
    MainRandom = GameRandom(77);
    MainRandom.Draw();
    const GameRandom savedRandom = MainRandom;
    const Saved saved = Save(select.m_Operations);
    ASSERT_TRUE(saved.m_Answer);

    first.cursor_x = 0.7;
    first.color_select_flg_alternative_color = false;
    profile.m_ArcadeSelectUITimeCounter.time = 9.0;
    profile.m_RoundTimeCount = 0;
    profile.m_ArcadeStage = 9;
    // The same three entries in another order, so a load that restored just the contents and not
    // the sequence would fail.
    profile.m_RandomSelectAvatarList = {1, 2, 3};
    MainRandom.Draw();
    ASSERT_TRUE(Load(select.m_Operations, saved.m_Bytes));

    EXPECT_EQ(profile.m_ArcadeSelectUITimeCounter.time, 0.1) << "the script's number comes back as it was";
    EXPECT_TRUE(profile.m_ArcadeSelectUITimeCounter.m_FlgRestored);
    EXPECT_EQ(profile.m_RoundTimeCount, 0x630000);
    // The block was saved while this was 4; keeping 9 shows that a load writes its records and
    // does not replace the whole profile.
    EXPECT_EQ(profile.m_ArcadeStage, 9) << "outside the records";
    EXPECT_EQ(profile.m_RandomSelectAvatarList, (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_TRUE(MainRandom == savedRandom);
    if (select.m_FlgHoldsSelecters) {
        EXPECT_EQ(first.cursor_x, 0.1);
        EXPECT_TRUE(first.color_select_flg_alternative_color);
        EXPECT_TRUE(first.m_FlgRestored);
        EXPECT_TRUE(profile.m_CharselSceneTeamOrganizer[1].m_FlgRestored);
    } else {
        EXPECT_EQ(first.cursor_x, 0.7) << "the order select does not hold the select records";
        // Relies on the profile reset between tests, since the character select case sets this
        // very flag in the same process.
        EXPECT_FALSE(first.m_FlgRestored);
    }
}

INSTANTIATE_TEST_SUITE_P(SelectScenes, SelectSceneRoundTripTest,
                         ::testing::Values(SelectCase{"CharacterSelect", kCharacterSelect, true},
                                           SelectCase{"OrderSelect", kOrderSelect, false}),
                         [](const ::testing::TestParamInfo<SelectCase>& info) { return info.param.m_Name; });

// A damaged block is refused with one line naming the scene, before any
// allocation its numbers would ask for.
TEST_F(SerializeManagerSceneTest, ADamagedBlockIsRefusedWithTheLine)
{
    AddScene("character_select_scene", true, true);
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_RandomSelectAvatarList = {5, 6, 7};
    const Saved saved = Save(kCharacterSelect);
    ASSERT_TRUE(saved.m_Answer);
    // The block ends with the pick list: its 64-bit count, then 3 words.
    const std::size_t listCount = saved.m_Bytes.size() - 8 - 3 * 4;
    // Copied out with memcpy because the offset need not be aligned for a 64-bit read.
    std::uint64_t storedCount = 0;
    std::memcpy(&storedCount, saved.m_Bytes.data() + listCount, sizeof(storedCount));
    // Guards the computed offset: if something were saved behind the list, the test would stop
    // here and not damage the wrong bytes.
    ASSERT_EQ(storedCount, 3u) << "the pick list closes the block";

    std::string huge = saved.m_Bytes;
    // Claims trillions of words where 12 bytes remain. Times 4 it still fits in 64 bits, so the
    // refusal does not depend on an overflow in the size calculation.
    const std::uint64_t hugeCount = 0x7FFFFFFFFFFull;
    std::memcpy(huge.data() + listCount, &hugeCount, sizeof(hugeCount));
    // The first record starts at byte 0 of the block, so the byte changed below is number 168; a
    // field added in front of the bool moves it.
    std::string badBool = saved.m_Bytes;
    // The first select record: 21 numbers of 8 bytes, then its one bool.
    badBool[21 * 8] = 2;
    // The line names the refused member's field path and the fault.
    const std::pair<std::string, const char*> damaged[] = {
        {saved.m_Bytes.substr(0, saved.m_Bytes.size() / 2), "timeCounter.time: block cut short\n"},
        {huge, "m_RandomSelectAvatarList.count: collection count larger than the block\n"},
        {badBool, "p1_selecter.color_select_flg_alternative_color: bool neither 0 nor 1\n"},
    };
    // The expected texts depend on the layout: half of the block ends inside the time counter,
    // behind the select records. A record that changes size can move that cut into another member
    // and so change the first reason.
    for (const auto& [block, reason] : damaged) {
        // A fresh capture for each block, so the count of one line below applies to this load
        // alone.
        tarn_test::CapturingLog log;
        EXPECT_FALSE(Load(kCharacterSelect, block));
        ASSERT_EQ(log.GetLines().size(), 1u);
        const std::string line = log.GetLines()[0];
        EXPECT_EQ(line, std::string("> SerializeManager: LoadCharacterSelectScene character_select_scene: ") + reason);
        EXPECT_EQ(line.find("unknown derived exception"), std::string::npos) << line;
    }
    EXPECT_EQ(profile.m_RandomSelectAvatarList, (std::vector<std::int32_t>{5, 6, 7})) << "the huge list was refused";
}

// The scene is found and running, but no battle was built under it, so the refusal comes a step
// later than in the tests above and has its own log line.
TEST_F(SerializeManagerSceneTest, ABattleSceneWithoutItsBattlerNodeAnswersFalse)
{
    AddScene("battle_scene", true, true);
    tarn_test::CapturingLog log;
    const Saved saved = Save(kBattle);
    EXPECT_FALSE(saved.m_Answer);
    EXPECT_TRUE(saved.m_FlgNullBlock);
    EXPECT_EQ(saved.m_Length, 0);
    EXPECT_FALSE(Load(kBattle, std::string(64, '\1')));
    // Looks for the save's line among whatever was captured; whether the load logs something too
    // is left open.
    EXPECT_TRUE(log.Contains("> SerializeManager: SaveBattleScene battle_scene: no battler node"));
}

} // namespace
} // namespace application

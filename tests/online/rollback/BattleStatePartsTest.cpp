/*
 * Builds a battle archive as text, hashes it with HashArchive and checks how the hashes compare.
 * One test changes values of the battle and reads from DescribeDifference which parts differ; the
 * other changes only indentation or text outside the battle and expects equal hashes. Every
 * archive starts from the same defaults, so a difference can come only from what a case changed.
 */
#include "app/online/rollback/BattleStateParts.h"

#include <string>

#include <gtest/gtest.h>

namespace application {
namespace {

namespace parts = BattleStateParts;

// A battle archive in the shape the XML archive writes it, one element a
// line, with a value of each part that a case changes.
std::string Archive(const std::string& health0 = "1000", const std::string& objects1 = "7",
                    const std::string& round = "1", const std::string& zoom = "1.5", const std::string& pause = "0",
                    const std::string& seed = "42", const std::string& count = "2")
{
    // A fighter's state lies in two places: the second item of m_Player and m_Player1 both belong
    // to fighter 1, though the item carries no number, so its position alone tells whose it is.
    // The first item's count of 4 and the second player's health of 1000 are fixed, so health0
    // touches fighter 0 alone and objects1 fighter 1 alone.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
           "<!DOCTYPE boost_serialization>\n"
           "<boost_serialization signature=\"serialization::archive\" version=\"19\">\n"
           "<battle_scene class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
           "\t<BattleProfile class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
           "\t\t<m_Round>" + round + "</m_Round>\n"
           "\t</BattleProfile>\n"
           "\t<BattlerNode class_id=\"2\" tracking_level=\"0\" version=\"0\">\n"
           "\t\t<m_Player>\n"
           "\t\t\t<count>" + count + "</count>\n"
           "\t\t\t<item class_id=\"3\" tracking_level=\"0\" version=\"0\">\n"
           "\t\t\t\t<anim_list><m_Count>4</m_Count></anim_list>\n"
           "\t\t\t</item>\n"
           "\t\t\t<item>\n"
           "\t\t\t\t<anim_list><m_Count>" + objects1 + "</m_Count></anim_list>\n"
           "\t\t\t</item>\n"
           "\t\t</m_Player>\n"
           "\t</BattlerNode>\n"
           "\t<PlayerPort class_id=\"4\" tracking_level=\"0\" version=\"0\">\n"
           "\t\t<m_Player0 class_id=\"5\" tracking_level=\"0\" version=\"0\">\n"
           "\t\t\t<m_health>\n"
           "\t\t\t\t<m_health>" + health0 + "</m_health>\n"
           "\t\t\t</m_health>\n"
           "\t\t</m_Player0>\n"
           "\t\t<m_Player1>\n"
           "\t\t\t<m_health>\n"
           "\t\t\t\t<m_health>1000</m_health>\n"
           "\t\t\t</m_health>\n"
           "\t\t</m_Player1>\n"
           "\t\t<m_LastAttackSide>0</m_LastAttackSide>\n"
           "\t</PlayerPort>\n"
           "\t<GamePause><m_Flg>" + pause + "</m_Flg></GamePause>\n"
           "\t<BattleCamera class_id=\"6\" tracking_level=\"0\" version=\"0\">\n"
           "\t\t<m_Zoom>" + zoom + "</m_Zoom>\n"
           "\t</BattleCamera>\n"
           "\t<MainRandom><m_Seed>" + seed + "</m_Seed></MainRandom>\n"
           "\t<AnimObjIdentity><m_Seed>9</m_Seed></AnimObjIdentity>\n"
           "</battle_scene>\n"
           "</boost_serialization>\n";
}

// Each value changed names its part alone.
TEST(BattleStatePartsTest, AChangedElementNamesItsPartAlone)
{
    struct Case {
        std::string m_Archive;
        const char* m_Differs;
    };
    // Arguments are positional, so a case that changes a late value repeats the defaults before
    // it. A count of 1 leaves both items in place and is expected under the stage, not under a
    // fighter. The last case changes two parts and fixes the order and the comma of the joined
    // names.
    const Case cases[] = {
        {Archive(), ""},
        {Archive("993"), "fighter 0"},
        {Archive("1000", "8"), "fighter 1"},
        {Archive("1000", "7", "2"), "profile"},
        {Archive("1000", "7", "1", "1.25"), "camera"},
        {Archive("1000", "7", "1", "1.5", "1"), "stage"},
        {Archive("1000", "7", "1", "1.5", "0", "43"), "random"},
        {Archive("1000", "7", "1", "1.5", "0", "42", "1"), "stage"},
        {Archive("993", "7", "2"), "fighter 0, profile"},
    };
    const parts::Hashes base = parts::HashArchive(Archive());
    for (const Case& c : cases) {
        EXPECT_EQ(parts::DescribeDifference(base, parts::HashArchive(c.m_Archive)), c.m_Differs) << c.m_Differs;
    }
}

// The same state hashes alike wherever its lines are indented, and the
// lines outside the battle count for none.
TEST(BattleStatePartsTest, OnlyTheBattlesElementsCount)
{
    std::string indented = Archive();
    // The replacement holds no tab, so searching again from the same position moves on and the
    // loop ends.
    for (std::size_t at = indented.find('\t'); at != std::string::npos; at = indented.find('\t', at)) {
        indented.replace(at, 1, "  ");
    }
    EXPECT_EQ(parts::HashArchive(indented), parts::HashArchive(Archive()));
    std::string otherHeader = Archive();
    // 12 is the length of version="19" with its quotes. That text must stay in the header Archive
    // writes: without it find gives npos and replace throws.
    otherHeader.replace(otherHeader.find("version=\"19\""), 12, "version=\"20\"");
    EXPECT_EQ(parts::HashArchive(otherHeader), parts::HashArchive(Archive()));
    // Neither text has a battle_scene element, so the m_health line must not count, although its
    // name also occurs within a battle.
    EXPECT_EQ(parts::HashArchive(""), parts::HashArchive("<other>\n<m_health>1</m_health>\n</other>\n"));
}

} // namespace
} // namespace application

/*
 * Checks what a BattleProfile keeps when it is saved and loaded again, through binary, text and
 * XML archives and through the block archives. The typed tests fill one profile, load its bytes
 * into another and compare the two; stand-alone records with wider fields or longer arrays feed
 * the loader values it has to narrow or refuse. The block tests compare the written bytes with
 * Boost's and then overwrite chosen bytes to see the checked reader throw. Those offsets follow
 * from the values in Fill, so a change there can move them.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/vector.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "halde/HdArchivePlain.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "tarn_test/FakeBattleProfileEnvironment.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using ::testing::ElementsAre;

// A member entry as it is stored, with full-width values, to write values
// that the bit fields cannot hold.
struct StoredEntry : halde::HdArchivePlainTraits<StoredEntry> {
    std::int32_t avatar_id = 0;
    std::uint32_t color_variation = 0;
    std::uint32_t selectedNo = 0;
    bool random_selected = false;
    bool color_undecided = false;
    bool color_is_alternative = false;
    std::vector<std::int32_t> customize_colors;

    // Binary and text archives hold no member names, so only the order and types of these lines
    // tie the record to TeamProfile::Entry. The XML reader also compares the names with the tags,
    // so both have to match the real entry.
    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        archive& make_nvp("avatar_id", avatar_id);
        archive& make_nvp("color_variation", color_variation);
        archive& make_nvp("selectedNo", selectedNo);
        archive& make_nvp("random_selected", random_selected);
        archive& make_nvp("color_undecided", color_undecided);
        archive& make_nvp("color_is_alternative", color_is_alternative);
        archive& make_nvp("customize_colors", customize_colors);
    }
};

// A team as it is stored, with a member array of any length.
template <std::size_t N>
struct StoredTeam : halde::HdArchivePlainTraits<StoredTeam<N>> {
    // Boost stores the length of an array ahead of its elements. With N = 4 the archive therefore
    // announces more members than a TeamProfile has room for.
    StoredEntry m_Member[N];
    std::int32_t m_MemberCount = 0;
    std::int32_t m_RetiredMemberCount = 0;
    bool m_FlgTeamRandom = false;

    // The order and names have to follow TeamProfile's own, for the same reason as in StoredEntry;
    // otherwise a load would fail for a cause the test does not mean.
    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        archive& make_nvp("m_Member", m_Member);
        archive& make_nvp("m_MemberCount", m_MemberCount);
        archive& make_nvp("m_RetiredMemberCount", m_RetiredMemberCount);
        archive& make_nvp("m_FlgTeamRandom", m_FlgTeamRandom);
    }
};

class BattleProfileArchiveTest : public ::testing::Test {
protected:
    // Fills every archived member of a profile, and some that are not.
    static void Fill(BattleProfile& profile)
    {
        // Several values include the side number, so a loader that swapped the sides or read one
        // of them twice would be noticed.
        for (int side = 0; side < 2; ++side) {
            BattleProfile::PlayerState& state = profile.m_PlayerState[side];
            state.game_operation.m_ThisFrameOp = 0x11u + static_cast<std::uint32_t>(side);
            state.game_operation.m_RisingEdgeOp = 0x10;
            state.game_operation.m_RepeatCounterUD = 3;
            state.game_operation.m_RepeatCounterLR = 4 + side;
            state.game_operation.m_RepeatUD = true;
            state.game_operation.m_RepeatLR = side == 1;
            state.ui_current_avatar = 12 + side;
            state.ui_current_color_variation = 7;
            // The number of colours decides where everything stored after them begins, and so do
            // the byte offsets used in the damage test.
            state.ui_current_customize_colors = {1, 30, 2};
            state.battle_score = 4500 + side;
            // Two members are appended, so index 1 below is the second of them and the third slot
            // stays empty.
            state.team.Append(5 + side, 3, false);
            state.team.Append(37, 91, true);
            state.team.m_Member[1].random_selected = true;
            state.team.m_Member[1].color_is_alternative = true;
            state.team.m_Member[1].customize_colors = {9, 8};
            // This may not exceed the member count, here 2, or the loader refuses the team.
            state.team.m_RetiredMemberCount = 1;
            state.team.m_FlgTeamRandom = side == 0;
            OnlinePlayAvatarPoint& point = state.online_avatar_point_register[TeamProfile::AvatarID(5 + side)];
            // Larger than the signed 32-bit maximum of 2147483647, so points narrowed to 32 bits
            // on the way would not compare equal.
            point.m_Point = 4000000000LL;
            // Index 9 is the last of the ten counters, so an array cut short would lose this
            // value.
            point.m_ActionCount[9] = 99999999;
            // A second entry with a negative key makes the loader handle more than one element and
            // keep the sign of the key.
            state.online_avatar_point_register[TeamProfile::AvatarID(-1)].m_ActionCount[0] = 1;
            state.flg_order_decided[2] = true;
        }
        // The extra 5 would be lost if the time were stored in whole seconds.
        profile.m_RoundTimeCount = 37 * BattleProfile::kOneSecond + 5;
        profile.m_BattleSkillHitData.skill_hit = 3;
        profile.m_BattleSkillHitData.zenith_finish = 2;
        profile.m_watchgame_FrameCount = 812;
    }

    // The order of these members matters: the renderer takes the environment and the input root
    // takes the renderer, so each has to be built before its user and destroyed after it. The
    // profiles in the tests in turn take m_Root.
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    tarn_test::FakeBattleProfileEnvironment m_Environment;
    tarn_test::FakeOnlineMatching m_Online;
};

// Each kind names its writer and reader as Out and In. The typed tests derive from a base that
// depends on the kind, which is why they reach the fixture's members through this->.
template <class Kind>
class BattleProfileArchiveKindTest : public BattleProfileArchiveTest {};
using ArchiveKinds = ::testing::Types<battle_test::BinaryArchive, battle_test::TextArchive, battle_test::XmlArchive>;
TYPED_TEST_SUITE(BattleProfileArchiveKindTest, ArchiveKinds);

TYPED_TEST(BattleProfileArchiveKindTest, TheSnapshotMembersComeBackAndTheOthersStay)
{
    BattleProfile saved(this->m_Root);
    this->Fill(saved);
    const std::string bytes = battle_test::SaveArchive<TypeParam>(saved);

    BattleProfile loaded(this->m_Root);
    // Key 20 does not occur in the saved profile, so it has to be gone after the load. The values
    // set below it are outside the archive and have to survive.
    loaded.m_PlayerState[0].online_avatar_point_register[TeamProfile::AvatarID(20)].m_Point = 1;
    loaded.m_PlayerState[1].stage_score = 66;
    loaded.m_ArcadeStage = 5;
    loaded.m_TrainingTimeLimit = 420;
    loaded.m_RoundBeginFrame = 9;
    loaded.m_Round = 2;
    battle_test::LoadArchive<TypeParam>(bytes, loaded);

    for (int side = 0; side < 2; ++side) {
        const BattleProfile::PlayerState& a = saved.m_PlayerState[side];
        const BattleProfile::PlayerState& b = loaded.m_PlayerState[side];
        EXPECT_EQ(b.game_operation.m_ThisFrameOp, a.game_operation.m_ThisFrameOp);
        EXPECT_EQ(b.game_operation.m_RisingEdgeOp, a.game_operation.m_RisingEdgeOp);
        EXPECT_EQ(b.game_operation.m_RepeatCounterUD, a.game_operation.m_RepeatCounterUD);
        EXPECT_EQ(b.game_operation.m_RepeatCounterLR, a.game_operation.m_RepeatCounterLR);
        EXPECT_EQ(b.game_operation.m_RepeatUD, a.game_operation.m_RepeatUD);
        EXPECT_EQ(b.game_operation.m_RepeatLR, a.game_operation.m_RepeatLR);
        EXPECT_EQ(b.ui_current_avatar, a.ui_current_avatar);
        EXPECT_EQ(b.ui_current_color_variation, a.ui_current_color_variation);
        EXPECT_EQ(b.ui_current_customize_colors, a.ui_current_customize_colors);
        EXPECT_EQ(b.battle_score, a.battle_score);
        EXPECT_EQ(b.team.m_MemberCount, a.team.m_MemberCount);
        EXPECT_EQ(b.team.m_RetiredMemberCount, a.team.m_RetiredMemberCount);
        EXPECT_EQ(b.team.m_FlgTeamRandom, a.team.m_FlgTeamRandom);
        // All three slots are compared, including the one Fill leaves empty, because the whole
        // array is stored whatever the member count.
        for (int i = 0; i < 3; ++i) {
            const TeamProfile::Entry& x = a.team.m_Member[i];
            const TeamProfile::Entry& y = b.team.m_Member[i];
            EXPECT_EQ(y.avatar_id, x.avatar_id);
            EXPECT_EQ(y.color_variation, x.color_variation);
            EXPECT_EQ(y.selectedNo, x.selectedNo);
            EXPECT_EQ(y.random_selected, x.random_selected);
            EXPECT_EQ(y.color_undecided, x.color_undecided);
            EXPECT_EQ(y.color_is_alternative, x.color_is_alternative);
            EXPECT_EQ(y.customize_colors, x.customize_colors);
        }
        ASSERT_EQ(b.online_avatar_point_register.size(), a.online_avatar_point_register.size())
            << "the map is replaced whole";
        // at() throws for a missing key, so together with the equal sizes this shows that both
        // maps hold the same keys. A merge would have left three entries instead of two.
        for (const auto& [id, point] : a.online_avatar_point_register) {
            const OnlinePlayAvatarPoint& other = b.online_avatar_point_register.at(id);
            EXPECT_EQ(other.m_Point, point.m_Point);
            EXPECT_EQ(other.m_ActionCount, point.m_ActionCount);
        }
        EXPECT_THAT(b.flg_order_decided, ElementsAre(false, false, true));
    }
    EXPECT_EQ(loaded.m_RoundTimeCount, saved.m_RoundTimeCount);
    EXPECT_EQ(loaded.m_BattleSkillHitData.skill_hit, 3);
    EXPECT_EQ(loaded.m_BattleSkillHitData.zenith_finish, 2);
    EXPECT_EQ(loaded.m_watchgame_FrameCount, 812u);
    // Outside the snapshot.
    EXPECT_EQ(loaded.m_PlayerState[1].stage_score, 66);
    EXPECT_EQ(loaded.m_ArcadeStage, 5);
    EXPECT_EQ(loaded.m_TrainingTimeLimit, 420);
    EXPECT_EQ(loaded.m_RoundBeginFrame, 9);
    EXPECT_EQ(loaded.m_Round, 2);

    // Comparing the complete archives also covers stored members that have no check of their own
    // above.
    EXPECT_EQ(battle_test::SaveArchive<TypeParam>(loaded), bytes) << "saving again gives the same bytes";
}

TYPED_TEST(BattleProfileArchiveKindTest, LoadingASelectRecordMarksItRestoredAndSavingTouchesNoFlag)
{
    BattleProfile saved(this->m_Root);
    saved.m_CharselSceneTeamOrganizer[1].pid = 1.0f;
    saved.m_CharselSceneTeamOrganizer[1].cursor_y = 2.5f;
    saved.m_CharselSceneTeamOrganizer[1].color_select_flg_alternative_color = true;
    saved.m_CharselSceneTeamOrganizer[1].handicap_select_cursor = -3.0f;
    saved.m_ArcadeSelectUITimeCounter.max_time = 30.0f;
    saved.m_ArcadeSelectUITimeCounter.count = 4.0f;
    // Set on the saved side only, to show later that this flag does not travel in the archive.
    saved.m_CharselSceneTeamOrganizer[0].m_FlgStored = true;
    std::ostringstream stream;
    {
        // The XML archive writes its closing tag in its destructor, so this scope has to end
        // before the stream's text is taken.
        typename TypeParam::Out archive(stream);
        saved.SerializeSelectRecords(archive);
    }
    // One method serves both saving and loading, so the restored mark must depend on the direction
    // of the archive.
    EXPECT_FALSE(saved.m_CharselSceneTeamOrganizer[0].m_FlgRestored);
    EXPECT_TRUE(saved.m_CharselSceneTeamOrganizer[0].m_FlgStored);

    BattleProfile loaded(this->m_Root);
    {
        std::istringstream input(stream.str());
        typename TypeParam::In archive(input);
        loaded.SerializeSelectRecords(archive);
    }
    // Record 0 was saved with no select values set and is marked as well, so the mark says that a
    // load took place and not that values differ.
    for (const BattleProfile::CharselSceneTeamOrganizerData& record : loaded.m_CharselSceneTeamOrganizer) {
        EXPECT_TRUE(record.m_FlgRestored);
        EXPECT_FALSE(record.m_FlgStored) << "the stored flag keeps its value";
    }
    EXPECT_TRUE(loaded.m_ArcadeSelectUITimeCounter.m_FlgRestored);
    EXPECT_EQ(loaded.m_CharselSceneTeamOrganizer[1].pid, 1.0f);
    EXPECT_EQ(loaded.m_CharselSceneTeamOrganizer[1].cursor_y, 2.5f);
    EXPECT_TRUE(loaded.m_CharselSceneTeamOrganizer[1].color_select_flg_alternative_color);
    EXPECT_EQ(loaded.m_CharselSceneTeamOrganizer[1].handicap_select_cursor, -3.0f);
    EXPECT_EQ(loaded.m_ArcadeSelectUITimeCounter.max_time, 30.0f);
    EXPECT_EQ(loaded.m_ArcadeSelectUITimeCounter.count, 4.0f);
}

TYPED_TEST(BattleProfileArchiveKindTest, AnEntryKeepsTheLowBitsOfItsStoredValues)
{
    StoredEntry stored;
    // Bit 16 of 0x12345 does not fit and is dropped, leaving 0x2345. Likewise 40000 - 32768 = 7232
    // for the colour, and 0x8002 without its top bit is 2. Values that are too wide are cut and do
    // not fail the load.
    stored.avatar_id = 0x12345;
    stored.color_variation = 40000;
    stored.selectedNo = 0x8002;
    stored.color_is_alternative = true;
    TeamProfile::Entry entry;
    battle_test::LoadArchive<TypeParam>(battle_test::SaveArchive<TypeParam>(stored), entry);
    EXPECT_EQ(entry.avatar_id, 0x2345);
    EXPECT_EQ(entry.color_variation, 7232u);
    EXPECT_EQ(entry.selectedNo, 2u);
    EXPECT_TRUE(entry.color_is_alternative);

    // All bits are set here, so an unsigned field would give a large positive id instead of -1.
    stored.avatar_id = -1;
    battle_test::LoadArchive<TypeParam>(battle_test::SaveArchive<TypeParam>(stored), entry);
    EXPECT_EQ(entry.avatar_id, -1) << "the id is signed";
}

TYPED_TEST(BattleProfileArchiveKindTest, TooManyStoredElementsOrMembersFailTheLoad)
{
    // Both counts are zero, so the array length alone can cause the failure.
    StoredTeam<4> four;
    TeamProfile team;
    EXPECT_THROW(battle_test::LoadArchive<TypeParam>(battle_test::SaveArchive<TypeParam>(four), team),
                 boost::archive::archive_exception);

    StoredTeam<3> counts;
    // The array now has the permitted length, and the count exceeds its three slots.
    counts.m_MemberCount = 4;
    EXPECT_THROW(battle_test::LoadArchive<TypeParam>(battle_test::SaveArchive<TypeParam>(counts), team),
                 boost::archive::archive_exception);
    // A count of 2 is valid by itself, so the refusal comes from three retired members out of two.
    counts.m_MemberCount = 2;
    counts.m_RetiredMemberCount = 3;
    EXPECT_THROW(battle_test::LoadArchive<TypeParam>(battle_test::SaveArchive<TypeParam>(counts), team),
                 boost::archive::archive_exception);
    // One retired out of two is accepted, and the same team object loads normally after the failed
    // attempts. The member entries are still defaults, so the count is not checked against their
    // content.
    counts.m_RetiredMemberCount = 1;
    battle_test::LoadArchive<TypeParam>(battle_test::SaveArchive<TypeParam>(counts), team);
    EXPECT_EQ(team.m_MemberCount, 2u);
    EXPECT_EQ(team.m_RetiredMemberCount, 1u);
}

TYPED_TEST(BattleProfileArchiveKindTest, AnEmptyPointMapEmptiesAFilledOne)
{
    BattleProfile empty(this->m_Root);
    const std::string bytes = battle_test::SaveArchive<TypeParam>(empty);
    BattleProfile loaded(this->m_Root);
    // The target is filled first, because loading into a fresh profile would pass even if the
    // loader only added entries and never cleared the map.
    this->Fill(loaded);
    battle_test::LoadArchive<TypeParam>(bytes, loaded);
    EXPECT_TRUE(loaded.m_PlayerState[0].online_avatar_point_register.empty());
    EXPECT_TRUE(loaded.m_PlayerState[1].online_avatar_point_register.empty());
    EXPECT_EQ(loaded.m_PlayerState[0].team.m_MemberCount, 0u);
}

TEST_F(BattleProfileArchiveTest, TheXmlArchiveNamesTheMembersInOrder)
{
    BattleProfile profile(m_Root);
    const std::string xml = battle_test::SaveArchive<battle_test::XmlArchive>(profile);
    // The list is exact and ordered: a member added, removed or moved in the profile's archive
    // changes the format and fails here.
    EXPECT_THAT(battle_test::XmlMemberNames(xml),
                ElementsAre("m_PlayerState", "m_RoundTimeCount", "m_RoundTimeOverStepCount", "m_BattleSkillHitData",
                            "m_watchgame_FrameCount"));
    for (const char* name : {"game_operation", "ui_current_customize_colors", "team", "online_avatar_point_register",
                             "flg_order_decided", "m_RepeatLR", "customize_colors", "selectedNo", "zenith_finish"}) {
        // The closing bracket is left out of the search because a tag may carry attributes. A
        // longer name with the same beginning would match too.
        EXPECT_NE(xml.find(std::string("<") + name), std::string::npos) << name;
    }
    EXPECT_EQ(xml.find("stage_score"), std::string::npos);
}

// SaveBlock has to write the same sequence with the same flag, or the two results could not be
// compared. no_header leaves out the archive's signature, so offset 0 belongs to the first
// profile.
std::string SaveWithBoost(const BattleProfile& a, const BattleProfile& b)
{
    std::ostringstream stream;
    {
        boost::archive::binary_oarchive archive(stream, boost::archive::no_header);
        archive << a << b << b;
    }
    return stream.str();
}

std::string SaveBlock(const BattleProfile& a, const BattleProfile& b)
{
    halde::HdArchiveWriteBuffer buffer(1);
    {
        halde::HdBinaryBlockOArchive archive(buffer, boost::archive::no_header);
        archive << a << b << b;
    }
    // The size is passed explicitly because the block contains zero bytes, at which a plain C
    // string would end.
    return std::string(buffer.GetData(), buffer.GetSize());
}

// The block archives write the record themselves: the first profile of an
// empty point map carries the map's class information, the next one's
// first entry the entry's, the third none; Boost's binary archive writes
// the same bytes.
TEST_F(BattleProfileArchiveTest, TheBlockArchiveWritesTheBytesOfBoostsBinaryArchive)
{
    BattleProfile empty(m_Root);
    BattleProfile filled(m_Root);
    Fill(filled);
    const std::string boost = SaveWithBoost(empty, filled);
    const std::string block = SaveBlock(empty, filled);
    // Compared as a single truth value, so a failure prints the two sizes instead of the binary
    // content.
    EXPECT_TRUE(block == boost) << "Boost wrote " << boost.size() << " bytes, the block archive " << block.size();
}

// The checked reader reads such a block back as Boost's reader does, and
// refuses a damaged record with the archive's exception.
TEST_F(BattleProfileArchiveTest, TheCheckedReaderLoadsABlockAsBoostsAndRefusesDamage)
{
    BattleProfile empty(m_Root);
    BattleProfile filled(m_Root);
    Fill(filled);
    const std::string block = SaveBlock(empty, filled);
    BattleProfile first(m_Root);
    BattleProfile second(m_Root);
    // The reads have to repeat the order of SaveBlock, with the second profile loaded twice and
    // the same no_header flag. A load that throws can leave both profiles partly changed, which
    // does no harm below because their content is not looked at again.
    const auto load = [&](const std::string& bytes) {
        halde::HdCheckedBinaryIArchive archive(bytes.data(), bytes.size(), boost::archive::no_header);
        archive >> first >> second >> second;
    };
    // Both targets start with content the block does not have, so the load must empty the first
    // point map and remove key 20 from the second.
    Fill(first);
    second.m_PlayerState[0].online_avatar_point_register[TeamProfile::AvatarID(20)].m_Point = 1;
    load(block);
    // Writing the loaded pair again with Boost compares everything that is archived in one step,
    // without using the block writer for the check.
    EXPECT_EQ(SaveWithBoost(first, second), SaveWithBoost(empty, filled));
    EXPECT_EQ(second.m_PlayerState[1].team.m_RetiredMemberCount, 1u);

    // A block of filled profiles: in the first record, side 0's reader
    // starts at 8, its colours at 34, its team at 58 with the counts at
    // 143, its point map's class information at 152, the first entry's at
    // 169 and that entry's counters' count at 186, the order flags at 302.
    const std::string filledBlock = SaveBlock(filled, filled);
    struct Damage {
        std::size_t m_Offset;
        std::string m_Bytes;
        const char* m_What;
    };
    // Numbers are stored with the lowest byte first, so one byte is enough to change a small
    // count. In the colour count the sixth byte is set, which makes 2^40 elements, far more than
    // the remaining bytes could supply. The retired count lies four bytes after the member count,
    // and its 3 exceeds the 2 members from Fill. The explicit lengths keep the zero bytes in the
    // strings.
    const Damage damages[] = {
        {24, std::string("\x02", 1), "m_RepeatUD of 2"},
        {34, std::string("\0\0\0\0\0\x01\0\0", 8), "more colours than the block holds"},
        {58, std::string("\x04", 1), "four members in an array of three"},
        {143, std::string("\x04", 1), "a member count of 4"},
        {147, std::string("\x03", 1), "more retired members than members"},
        {152, std::string("\x01", 1), "a tracked point map"},
        {153, std::string("\x01", 1), "a point map of a later version"},
        {169, std::string("\x02", 1), "an entry's tracking flag of 2"},
        {186, std::string("\x0b", 1), "eleven action counters"},
        {302, std::string("\x02", 1), "an order flag of 2"},
    };
    // Fill's ten counters must be found at 186. If something stored earlier changes its size, this
    // stops the test before the damage lands on unrelated bytes.
    ASSERT_EQ(filledBlock.substr(186, 2), std::string("\x0a\0", 2)) << "the layout above";
    for (const Damage& damage : damages) {
        // Each case starts from an undamaged copy, and the replacement has the length of what it
        // replaces, so only the named field is wrong and the later offsets stay put.
        std::string damaged = filledBlock;
        damaged.replace(damage.m_Offset, damage.m_Bytes.size(), damage.m_Bytes);
        EXPECT_THROW(load(damaged), boost::archive::archive_exception) << damage.m_What;
    }
    // Every shorter length is tried, from the empty block to one byte less than the whole, so the
    // cut falls inside each of the three records. The full length is left out because it is valid.
    for (std::size_t length = 0; length < filledBlock.size(); ++length) {
        EXPECT_THROW(load(filledBlock.substr(0, length)), boost::archive::archive_exception) << "cut at " << length;
    }
}

} // namespace
} // namespace application

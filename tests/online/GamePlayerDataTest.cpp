// The game player data and the select data made from it: golden bytes of
// the blocks the program builds from its settings, the peer's block as the
// match layer reads it, and the refusals of short buffers.
#include "app/onlinebase/GamePlayerData.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/io/SaveScrambler.h"
#include "app/online/match/GamePlayerDataExchange.h"
#include "app/online/match/SelectData.h"
#include "app/progress/GameProgress.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using Bytes = std::vector<std::uint8_t>;

// All eight bytes differ, so a wrong byte order shows in the block.
constexpr std::uint64_t kFirstPoints = 0x0102030405060708u;
constexpr std::uint64_t kLastPoints = 48'509'999u;

// The caller keeps offset + size within the bytes; nothing here checks it.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}

// The round brackets matter: with braces this would be a list of two bytes, count and value.
Bytes Repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// A packed set of all zero values without the flag.
Bytes EmptySet()
{
    // The last byte is 0x7F and not 0 because packing sets the seven bits below the flag.
    Bytes set(15, 0x00);
    set.push_back(0x7F);
    return set;
}

// Fills the local sources with values that can be recognised in the block: two different pad sets,
// two of the three team entries, two colour sets, alternating guest flags and the points of the
// first and last character. What is left alone shows how empty entries are written. Tests get the
// block through Build, which differs between calls only by the primary user.
class GamePlayerDataTest : public ::testing::Test {
protected:
    GamePlayerDataTest()
    {
        // Gives 100, 101 and so on, so that a shifted or swapped binding is noticed.
        for (std::size_t i = 0; i < m_SideOne.size(); ++i) m_SideOne[i] = static_cast<std::uint8_t>(100 + i);
        m_Controllers.SetPadBindings(0, ControllerSettings::kDefaultDirectInputPad);
        m_Controllers.SetPadBindings(1, m_SideOne);

        // The entries hold a character, a variation and a flag. The third entry stays unset on
        // purpose.
        m_Settings.SetOnlineTeamEntry(0, {12, 4, false});
        m_Settings.SetOnlineTeamEntry(1, {37, 14, true});
        OwnerSetting::CustomColor& first = *m_Settings.FindCustomColor(0, 0);
        first.m_Values.fill(30);
        first.m_FlgAlternative = true;
        OwnerSetting::CustomColor& second = *m_Settings.FindCustomColor(1, 2);
        // These are the values of the unpacking test for colour sets, so the same bytes 0x75 and
        // 0xF8 are expected in the block.
        second.m_Values[0] = 0x15;
        second.m_Values[1] = 0x03;
        second.m_Values[23] = 0x1F;

        // The flags from A to E alternate, which gives 0b10101, or 0x15.
        m_Progress.GuestUnlock(GameProgress::kGuestA) = true;
        m_Progress.GuestUnlock(GameProgress::kGuestB) = false;
        m_Progress.GuestUnlock(GameProgress::kGuestC) = true;
        m_Progress.GuestUnlock(GameProgress::kGuestD) = false;
        m_Progress.GuestUnlock(GameProgress::kGuestE) = true;
        m_Points[0] = kFirstPoints;
        m_Points[37] = kLastPoints;
    }

    GamePlayerDataSources Sources(int primaryUserId)
    {
        return {m_Controllers, primaryUserId, m_Settings, GuestFlagsOf(m_Progress), m_Points};
    }

    Bytes Build(int primaryUserId)
    {
        // Filled with 0xEE so that a byte Write leaves out does not pass for a written zero.
        Bytes bytes(GamePlayerData::kSize, 0xEE);
        // An ASSERT cannot stand here: it returns without a value, and this function has to return
        // the bytes.
        EXPECT_TRUE(BuildLocalGamePlayerData(Sources(primaryUserId)).Write(bytes));
        return bytes;
    }

    // The order of these members matters, since they are constructed from top to bottom: the
    // renderer takes the environment, and the controller settings take the renderer.
    tarn_test::ScopedTarnHome m_Home;
    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Controllers{m_Renderer, SaveScrambler::GetProgramScrambler()};
    ControllerSettings::BindingSet m_SideOne{};
    OwnerSetting m_Settings;
    GameProgress m_Progress;
    GamePlayerDataSources::CharacterPoints m_Points{};
};

TEST_F(GamePlayerDataTest, TheLocalBlockHoldsEveryFieldAtItsOffset)
{
    // The block is laid out as 19 bytes of pad bindings, 19 zero bytes, three team entries of 2
    // bytes at 38, the guest flags at 44, 38 x 5 colour sets of 16 bytes at 48, 38 points of 8
    // bytes at 3088 and 8 zero bytes at 3392, which makes 3400.
    const Bytes bytes = Build(0);
    ASSERT_EQ(bytes.size(), 3400u);
    const auto& pad = ControllerSettings::kDefaultDirectInputPad;
    EXPECT_EQ(Slice(bytes, 0, 19), Bytes(pad.begin(), pad.end()));
    EXPECT_EQ(Slice(bytes, 19, 19), Repeat(0, 19));
    // An entry is the character, then the variation with the flag in its top bit: 37 is 0x25, and
    // 14 with the flag is 0x0E + 0x80 = 0x8E. The unset entry is written as 0xFF, 0x00.
    EXPECT_EQ(Slice(bytes, 38, 6), (Bytes{0x0C, 0x04, 0x25, 0x8E, 0xFF, 0x00}));
    EXPECT_EQ(Slice(bytes, 44, 4), (Bytes{0x15, 0x00, 0x00, 0x00}));

    // Character 0, slot 0: all 30 (0b11110) with the flag.
    EXPECT_EQ(Slice(bytes, 48, 16), (Bytes{0xDE, 0x7B, 0xEF, 0xBD, 0xF7, 0xDE, 0x7B, 0xEF, 0xBD, 0xF7, 0xDE, 0x7B,
                                           0xEF, 0xBD, 0xF7, 0xFF}));
    EXPECT_EQ(Slice(bytes, 64, 16), EmptySet());
    // Character 1, slot 2: values 0, 1 and 23 only.
    const std::size_t second = 48 + (1 * 5 + 2) * 16;
    // Seven sets come before this one, so it starts at 48 + 7 * 16 = 160. Values 0 and 1 share the
    // first byte: 0x15 + (3 << 5) = 0x75.
    EXPECT_EQ(Slice(bytes, second, 16),
              (Bytes{0x75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F}));
    // Character 37, slot 4: the last set ends where the points begin.
    EXPECT_EQ(Slice(bytes, 3072, 16), EmptySet());

    // Points are stored with the lowest byte first.
    EXPECT_EQ(Slice(bytes, 3088, 8), (Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(Slice(bytes, 3096, 8), Repeat(0, 8));
    // 48,509,999 is 0x02E4342F, and character 37 starts at 3088 + 296 = 3384.
    EXPECT_EQ(Slice(bytes, 3088 + 37 * 8, 8), (Bytes{0x2F, 0x34, 0xE4, 0x02, 0, 0, 0, 0}));
    EXPECT_EQ(Slice(bytes, 3392, 8), Repeat(0, 8));
}

TEST_F(GamePlayerDataTest, ThePrimaryUserChoosesThePadSetAndOthersCarrySideZero)
{
    const auto& sideZero = ControllerSettings::kDefaultDirectInputPad;
    // Only user 1 selects the second set. -1, 2 and 7 name neither side and must not be used as an
    // index.
    const std::pair<int, const ControllerSettings::BindingSet*> cases[] = {
        {0, &sideZero}, {1, &m_SideOne}, {-1, &sideZero}, {2, &sideZero}, {7, &sideZero}};
    for (const auto& [user, set] : cases) {
        EXPECT_EQ(Slice(Build(user), 0, 19), Bytes(set->begin(), set->end())) << "primary user " << user;
    }
}

TEST_F(GamePlayerDataTest, TheBlockReadsBackFieldByField)
{
    const Bytes bytes = Build(1);
    const std::optional<GamePlayerData> data = GamePlayerData::Read(bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_PadBindings, m_SideOne);
    // The bytes 0xFF, 0x00 of the unset third entry read back as a default entry.
    EXPECT_EQ(data->GetTeam(), (OnlineTeamEntries{OnlineTeamEntry{12, 4, false}, OnlineTeamEntry{37, 14, true},
                                                  OnlineTeamEntry{}}));
    EXPECT_EQ(data->m_GuestFlags, 0x15u);
    EXPECT_EQ(data->GetColor(0, 0).m_Values[9], 30u);
    EXPECT_TRUE(data->GetColor(0, 0).m_FlgAlternative);
    EXPECT_EQ(data->GetColor(1, 2).m_Values[23], 31u);
    // Characters run from 0 to 37 and slots from 0 to 4. One past either end gives a default set
    // instead of reading neighbouring bytes.
    EXPECT_EQ(data->GetColor(38, 0), CustomizeColor{});
    EXPECT_EQ(data->GetColor(0, 5), CustomizeColor{});
    EXPECT_EQ(data->m_CharacterPoints[0], kFirstPoints);
    EXPECT_EQ(data->m_CharacterPoints[37], kLastPoints);

    // Writing the data again must give the same 3400 bytes, which also covers the fields not
    // compared above.
    Bytes again(GamePlayerData::kSize);
    ASSERT_TRUE(data->Write(again));
    EXPECT_EQ(again, bytes);
}

TEST_F(GamePlayerDataTest, SelectDataCarriesTheTeamAndColoursOfTheBlock)
{
    const Bytes block = Build(0);
    const SelectData select = SelectData::FromGamePlayerData(*GamePlayerData::Read(block));
    Bytes bytes(SelectData::kSize, 0xEE);
    ASSERT_TRUE(select.Write(bytes));
    ASSERT_EQ(bytes.size(), 3046u);
    // The select data is the 6 team bytes followed directly by the 3040 colour bytes, 3046 in all.
    // The guest flags at 44 to 47 are left out, so what stood at 48 in the block now starts at 6.
    EXPECT_EQ(Slice(bytes, 0, 6), Slice(block, 38, 6));
    EXPECT_EQ(Slice(bytes, 6, 3040), Slice(block, 48, 3040));

    const std::optional<SelectData> read = SelectData::Read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, select);
    SelectData copy;
    copy.CopyFrom(*read);
    EXPECT_EQ(copy, select);
}

TEST_F(GamePlayerDataTest, SelectDataRepacksWhatThePeerSent)
{
    // A peer block with a character-38 entry, a variation-15 entry and a set
    // whose unread bits 0 to 6 of byte 15 are clear.
    Bytes block(GamePlayerData::kSize, 0);
    // 0x26 is 38, one past the last character, and variation 15 in the second entry is one above
    // the 14 that the fixture's team keeps. Both entries come out as the empty 0xFF, 0x00. The
    // third, character 7 with variation 3 and the flag, passes through unchanged.
    block[38] = 0x26;
    block[40] = 0x05;
    block[41] = 0x0F;
    block[42] = 0x07;
    block[43] = 0x83;
    block[48] = 0xFF;
    block[63] = 0x80;
    const SelectData select = SelectData::FromGamePlayerData(*GamePlayerData::Read(block));
    Bytes bytes(SelectData::kSize);
    ASSERT_TRUE(select.Write(bytes));
    EXPECT_EQ(Slice(bytes, 0, 6), (Bytes{0xFF, 0x00, 0xFF, 0x00, 0x07, 0x83}));
    EXPECT_EQ(Slice(bytes, 6, 16), (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
    // This set was all zero in the peer's block. Its last byte becomes 0x7F because the sets are
    // unpacked and packed again, not copied.
    EXPECT_EQ(Slice(bytes, 22, 16), EmptySet());
}

TEST_F(GamePlayerDataTest, ClearPairZeroesBothRecords)
{
    // Both records start with a team and colours, so the zeros below can only come from clearing.
    std::array<SelectData, 2> pair{SelectData::FromGamePlayerData(*GamePlayerData::Read(Build(0))),
                                   SelectData::FromGamePlayerData(*GamePlayerData::Read(Build(1)))};
    SelectData::ClearPair(pair);
    Bytes bytes(SelectData::kSize, 0xEE);
    for (const SelectData& select : pair) {
        ASSERT_TRUE(select.Write(bytes));
        // A cleared record is not the same as an empty team: empty entries would be written as
        // 0xFF, 0x00 and empty sets would end in 0x7F.
        EXPECT_EQ(bytes, Repeat(0, SelectData::kSize));
    }
}

TEST_F(GamePlayerDataTest, ShortBuffersAreRefusedAndLeftAlone)
{
    const Bytes block = Build(0);
    // One byte less than the full size is already refused; there is no partial read.
    EXPECT_FALSE(GamePlayerData::Read(Slice(block, 0, 3399)));
    EXPECT_FALSE(GamePlayerData::Read(Bytes{}));
    Bytes shortRoom(3399, 0xEE);
    EXPECT_FALSE(GamePlayerData::Read(block)->Write(shortRoom));
    // The size is checked before anything is written, so the buffer keeps its 0xEE.
    EXPECT_EQ(shortRoom, Repeat(0xEE, 3399));

    EXPECT_FALSE(SelectData::Read(Bytes(3045)));
    Bytes shortSelect(3045, 0xEE);
    EXPECT_FALSE(SelectData{}.Write(shortSelect));
    EXPECT_EQ(shortSelect, Repeat(0xEE, 3045));
}

TEST_F(GamePlayerDataTest, TheExchangeSendsTheLocalBlockOnlyInARoomAndOnce)
{
    tarn_test::FakeOnlineMatching matching;
    std::array<std::uint8_t, GamePlayerData::kSize> local{};
    std::array<std::uint8_t, GamePlayerData::kSize> peer{};

    EXPECT_FALSE(ExchangeGamePlayerData(matching, Sources(0), local, peer)) << "not in a room";
    matching.m_RoomMemberCount = 2;
    matching.m_FlgGamePlayerDataExchanged = true;
    EXPECT_FALSE(ExchangeGamePlayerData(matching, Sources(0), local, peer)) << "already exchanged";
    EXPECT_TRUE(matching.m_SentGamePlayerData.empty());
    // A refused exchange must not leave a half-built block behind.
    EXPECT_EQ(local, (std::array<std::uint8_t, GamePlayerData::kSize>{}));

    matching.m_FlgGamePlayerDataExchanged = false;
    EXPECT_TRUE(ExchangeGamePlayerData(matching, Sources(0), local, peer));
    ASSERT_EQ(matching.m_SentGamePlayerData.size(), 1u);
    EXPECT_EQ(matching.m_SentGamePlayerData[0].m_Bytes, Build(0));
    EXPECT_EQ(Bytes(local.begin(), local.end()), Build(0)) << "the layer keeps the local block";
    // The matching layer receives the address of the caller's own array for the reply, so that
    // array has to outlive the exchange.
    EXPECT_EQ(matching.m_SentGamePlayerData[0].m_Reply, peer.data());
    EXPECT_EQ(matching.m_SentGamePlayerData[0].m_ReplySize, peer.size());

    // Room too small for either block: nothing is sent.
    std::array<std::uint8_t, 100> small{};
    EXPECT_FALSE(ExchangeGamePlayerData(matching, Sources(0), small, peer));
    EXPECT_FALSE(ExchangeGamePlayerData(matching, Sources(0), local, small));
    EXPECT_EQ(matching.m_SentGamePlayerData.size(), 1u);
}

TEST(ProgramGamePlayerDataTest, TheProgramsSourcesAreItsSettingsCoinIndicatorAndProgress)
{
    ControllerSettings& controllers = ControllerSettings::GetInstance();
    OwnerSetting& settings = OwnerSetting::GetInstance();
    GameProgress& progress = GameProgress::GetInstance();
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    // The test changes program-wide instances that other tests in the process share, so the old
    // values are kept here and put back at the end.
    const ControllerSettings::BindingSet savedPad = controllers.GetPadBindings(1);
    const OwnerSetting::OnlineTeamEntry savedEntry = settings.GetOnlineTeam()[2];
    const OwnerSetting::CustomColor savedColor = *settings.FindCustomColor(9, 1);
    const bool savedGuestB = progress.GuestUnlock(GameProgress::kGuestB);
    const int savedUser = indicator.GetPrimaryUserId();

    ControllerSettings::BindingSet pad{};
    pad.fill(0x42);
    controllers.SetPadBindings(1, pad);
    // User 1 is the one whose pad set was just changed; with another primary user the block would
    // carry side 0.
    indicator.SetPrimaryUserId(1);
    settings.SetOnlineTeamEntry(2, {9, 11, true});
    settings.FindCustomColor(9, 1)->m_Values.fill(31);
    progress.GuestUnlock(GameProgress::kGuestB) = true;
    GamePlayerDataSources::CharacterPoints points{};
    points[9] = 10'000;

    const GamePlayerData data = BuildLocalGamePlayerData(GatherGamePlayerDataSources(points));
    // These checks are EXPECT and not ASSERT, because an ASSERT that fails would return before the
    // settings are restored.
    EXPECT_EQ(data.m_PadBindings, pad);
    EXPECT_EQ(data.GetTeam()[2], (OnlineTeamEntry{9, 11, true}));
    // Guest B is bit 1 of the flags. The other bits depend on the progress of the program and are
    // not compared.
    EXPECT_NE(data.m_GuestFlags & 0x2u, 0u);
    EXPECT_EQ(data.GetColor(9, 1).m_Values[5], 31u) << "the owner's values travel uncapped";
    EXPECT_EQ(data.m_CharacterPoints[9], 10'000u);

    controllers.SetPadBindings(1, savedPad);
    indicator.SetPrimaryUserId(savedUser);
    settings.SetOnlineTeamEntry(2, savedEntry);
    *settings.FindCustomColor(9, 1) = savedColor;
    progress.GuestUnlock(GameProgress::kGuestB) = savedGuestB;
}

// The peer's block as the interface reads it for the battle and the menus.
class PeerBlockMatching final : public OnlineMatching {
public:
    // The base class decodes the team and colours from these bytes. The span points into m_Block,
    // so resizing or refilling the block makes an earlier span invalid.
    std::span<const std::uint8_t> GetPeerGamePlayerData() const override { return m_Block; }
    Bytes m_Block;
};

TEST(PeerGamePlayerDataTest, ThePeersTeamAndColoursComeFromItsBlockCappedForTheBattle)
{
    PeerBlockMatching matching;
    // An empty block fails the size check, and the getters then answer with defaults.
    EXPECT_EQ(matching.GetPeerTeamEntries(), OnlineTeamEntries{}) << "nothing received";
    EXPECT_EQ(matching.GetPeerCustomizeColor(0, 0), CustomizeColor{});

    GamePlayerData data;
    // The third entry is character 0 with variation 0, which must stay distinct from the unset
    // second one.
    data.m_Team = PackTeamEntries({OnlineTeamEntry{5, 2, true}, OnlineTeamEntry{}, OnlineTeamEntry{0, 0, false}});
    CustomizeColor sent;
    sent.m_Values.fill(31);
    sent.m_Values[3] = 12;
    sent.m_FlgAlternative = true;
    data.m_Colors[20][4] = PackCustomizeColor(sent);
    matching.m_Block.assign(GamePlayerData::kSize, 0);
    ASSERT_TRUE(data.Write(matching.m_Block));

    EXPECT_EQ(matching.GetPeerTeamEntries(),
              (OnlineTeamEntries{OnlineTeamEntry{5, 2, true}, OnlineTeamEntry{}, OnlineTeamEntry{0, 0, false}}));
    CustomizeColor capped = sent;
    // The cap lowers 31 to 30, while 12 lies below it and stays. The flag is kept too.
    capped.m_Values.fill(30);
    capped.m_Values[3] = 12;
    EXPECT_EQ(matching.GetPeerCustomizeColor(20, 4), capped);
    // Slot 5 and character -1 lie outside the table and give a default set.
    EXPECT_EQ(matching.GetPeerCustomizeColor(20, 5), CustomizeColor{});
    EXPECT_EQ(matching.GetPeerCustomizeColor(-1, 0), CustomizeColor{});

    // A cut block reads as nothing received.
    matching.m_Block.resize(GamePlayerData::kSize - 1);
    // The team bytes are still there, but one missing byte at the end makes the whole block count
    // as unreadable.
    EXPECT_EQ(matching.GetPeerTeamEntries(), OnlineTeamEntries{});
    EXPECT_EQ(matching.GetPeerCustomizeColor(20, 4), CustomizeColor{});
}

} // namespace
} // namespace application

/*
 * Drives OnlinePlayAccountImpl with a client whose log-on, name and id the test sets directly. The
 * account takes up log-on changes in UpdateLogOn, the frame-start step, and loads its play record
 * on the first GetPlayRecord that finds the user signed in. Further tests follow that data into
 * the progress source and the lobby member record, and check which lobby ids count as an accepted
 * invitation. OwnerSetting and SteamFriendInvite are shared by the whole program, so tests that
 * change those instances put them back.
 */
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OnlineProgressSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/online/services/SteamFriendInvite.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/OwnerSetting.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientIdentity.h"

namespace application {
namespace {

namespace client = middleware::client;

// Statistics the test controls.
class ScriptedStatistics final : public OnlinePlayStatistics {
public:
    bool IsReceived() const override { return m_FlgReceived; }

    // Set directly by a test to let the statistics count as received.
    bool m_FlgReceived = false;
};

// Sets the program's owner team for a test and puts the old one back.
class ScopedOnlineTeam {
public:
    // The old team is saved in the initializer list, before the body overwrites it.
    explicit ScopedOnlineTeam(const OwnerSetting::OnlineTeam& team) : m_Saved(OwnerSetting::GetInstance().GetOnlineTeam())
    {
        Set(team);
    }
    ~ScopedOnlineTeam() { Set(m_Saved); }
    // A copy would restore the saved team a second time when it is destroyed, possibly over a
    // later change.
    ScopedOnlineTeam(const ScopedOnlineTeam&) = delete;
    ScopedOnlineTeam& operator=(const ScopedOnlineTeam&) = delete;

private:
    static void Set(const OwnerSetting::OnlineTeam& team)
    {
        for (int i = 0; i < OwnerSetting::kOnlineTeamSize; ++i) {
            OwnerSetting::GetInstance().SetOnlineTeamEntry(i, team[static_cast<std::size_t>(i)]);
        }
    }

    OwnerSetting::OnlineTeam m_Saved;
};

class OnlinePlayAccountTest : public ::testing::Test {
protected:
    // Tests start signed in; those that need a signed-out start log off before they create the
    // account.
    OnlinePlayAccountTest()
    {
        m_Client.Friends().SetPersonaName("Rin");
        m_Client.User().SetLoggedOn(true);
    }

    client::Client m_Client;
    ScriptedStatistics m_Statistics;
};

TEST_F(OnlinePlayAccountTest, TheStatusFollowsTheLogOnAtEveryFrameStart)
{
    SteamLeaderboardDetails leaderboards(m_Client, nullptr);
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false, &leaderboards);
    // The constructor already takes up the log-on; no UpdateLogOn has run yet.
    EXPECT_EQ(account.GetStatus(), OnlinePlayAccount::kStatusOnline);
    EXPECT_EQ(account.GetPlayerName(), "Rin");
    EXPECT_TRUE(account.IsPlayable());

    m_Client.User().SetLoggedOn(false);
    account.UpdateLogOn();
    EXPECT_EQ(account.GetStatus(), OnlinePlayAccount::kStatusIdle);
    // No leaderboard step while logged off.
    EXPECT_FALSE(leaderboards.IsFinding());
    EXPECT_EQ(account.GetPlayerNameOrUnknown(), "unknown");

    // Signed in, the frame start steps the leaderboards: they start finding.
    m_Client.User().SetLoggedOn(true);
    account.UpdateLogOn();
    EXPECT_EQ(account.GetStatus(), OnlinePlayAccount::kStatusOnline);
    EXPECT_TRUE(leaderboards.IsFinding());
}

TEST_F(OnlinePlayAccountTest, ConfirmNamesWhatKeepsTheUserFromOnlinePlay)
{
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false);
    EXPECT_EQ(account.GetLastError(), OnlinePlayAccount::kErrorNone);
    account.Confirm(0);
    EXPECT_EQ(account.GetLastError(), OnlinePlayAccount::kErrorOnlineDataRequired);
    // There is no UpdateLogOn before the second Confirm, so its answer has to follow the client's
    // log-on at the time of the call.
    m_Client.User().SetLoggedOn(false);
    account.Confirm(0);
    EXPECT_EQ(account.GetLastError(), OnlinePlayAccount::kErrorNoOnlineAccount);
}

// A load that fails while signed out is not final: the state says failed, the answer is null, and
// the next request made while signed in loads after all.
TEST_F(OnlinePlayAccountTest, AFailedRecordLoadAnswersNoneAndTheNextRequestLoadsAgain)
{
    // Signed out: nothing to load.
    m_Client.User().SetLoggedOn(false);
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false);
    EXPECT_EQ(account.GetPlayRecord(), nullptr);
    EXPECT_EQ(account.GetRecordLoadState(), OnlinePlayAccountImpl::kRecordLoadFailed);
    EXPECT_EQ(account.GetPlayRecord(), nullptr);

    m_Client.User().SetLoggedOn(true);
    OnlineAccountData* data = account.GetPlayRecord();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(account.GetRecordLoadState(), OnlinePlayAccountImpl::kRecordLoaded);
    // Marks the loaded data. A second load would bring back fresh data without the 1234.
    data->m_PlayRecord.m_Points = 1234;
    // Loaded once: later requests answer the same data, also signed out.
    m_Client.User().SetLoggedOn(false);
    EXPECT_EQ(account.GetPlayRecord(), data);
    EXPECT_EQ(data->m_PlayRecord.m_Points, 1234u);
}

TEST_F(OnlinePlayAccountTest, ASignedInAccountLoadsFreshDataWithTheOwnersTeam)
{
    // The team is read when the record loads, so it has to be set before the first GetPlayRecord.
    const ScopedOnlineTeam team({{{12, 0, false}, {}, {30, 2, true}}});
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false);
    const OnlineAccountData* data = account.GetPlayRecord();
    ASSERT_NE(data, nullptr);
    OnlineAccountData fresh;
    // The empty middle entry counts as character -1, which the record keeps in an unsigned byte as
    // 0xFF.
    fresh.Init({12, -1, 30});
    EXPECT_EQ(data->m_PlayRecord, fresh.m_PlayRecord);
    EXPECT_EQ(data->m_PlayRecord.m_TeamMark, 1);
    EXPECT_EQ(data->m_PlayRecord.m_TeamCharacters, (std::array<std::uint8_t, 3>{12, 0xFF, 30}));
    EXPECT_EQ(data->m_QuitCount, 0);
    EXPECT_EQ(data->m_LastQuitCheck, 0u);
    for (const OnlinePlayAvatarPoint& character : data->m_Characters) EXPECT_EQ(character.m_Point, 0);
}

TEST_F(OnlinePlayAccountTest, TheProgressRecordReadsTheDataOfAnOnlineAccountOnly)
{
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false);
    OnlineProgressSource source(account, m_Statistics);
    EXPECT_FALSE(source.IsStatisticsReceived());
    m_Statistics.m_FlgReceived = true;
    EXPECT_TRUE(source.IsStatisticsReceived());
    EXPECT_EQ(source.GetPlayRecord(), account.GetPlayRecord());
    ASSERT_NE(source.GetPlayRecord(), nullptr);

    m_Client.User().SetLoggedOn(false);
    account.UpdateLogOn();
    // The account itself would still answer its loaded data after a log-off; the source holds it
    // back because the account is no longer online.
    EXPECT_EQ(source.GetPlayRecord(), nullptr);
}

TEST_F(OnlinePlayAccountTest, ALogOnAfterStartUpBringsTheNewIdAndName)
{
    m_Client.User().SetLoggedOn(false);
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false);
    account.UpdateLogOn();
    EXPECT_EQ(account.GetStatus(), OnlinePlayAccount::kStatusIdle);

    const std::uint64_t signedIn = client::MakeUserId(77);
    // The id and the name change while the user is signed out, and the account must show both
    // after the one UpdateLogOn that sees the log-on.
    m_Client.User().SetSteamId(signedIn);
    m_Client.Friends().SetPersonaName("Kai");
    m_Client.User().SetLoggedOn(true);
    account.UpdateLogOn();
    EXPECT_EQ(account.GetStatus(), OnlinePlayAccount::kStatusOnline);
    EXPECT_EQ(account.GetSteamId(), signedIn);
    EXPECT_EQ(account.GetPlayerName(), "Kai");
}

// Three parts of a lobby id and whether an invitation with that id counts as accepted.
struct InviteCase {
    std::uint32_t m_Universe;
    std::uint32_t m_AccountType;
    std::uint32_t m_Instance;
    bool m_FlgAccepted;
};

TEST_F(OnlinePlayAccountTest, OnlyAValidLobbyIdIsAnAcceptedInvitation)
{
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false);
    std::vector<InviteCase> cases;
    for (std::uint32_t universe = 0; universe <= 5; ++universe) {
        for (std::uint32_t type : {7u, 8u}) {
            for (std::uint32_t instance : {0u, client::kInstanceFlagLobby}) {
                // Of the 24 combinations four are valid: universes 1 to 4 with type 8 and the
                // lobby flag. 4/8 with the flag is accepted, while 5/8 with the flag, or 4/8 with
                // instance 0, is not.
                const bool valid = universe >= 1 && universe <= 4 && type == 8 && instance != 0;
                cases.push_back({universe, type, instance, valid});
            }
        }
    }
    SteamFriendInvite& invite = SteamFriendInvite::GetInstance();
    for (const InviteCase& c : cases) {
        invite.SetInvitedLobbyId(client::MakeSteamId(c.m_Universe, c.m_AccountType, c.m_Instance, 42));
        const std::string label = std::to_string(c.m_Universe) + "/" + std::to_string(c.m_AccountType) + "/" +
                                  std::to_string(c.m_Instance);
        EXPECT_EQ(account.IsInviteAccepted(), c.m_FlgAccepted) << label;
        // The answer is an account index: 0 for the only account, -1 for none.
        EXPECT_EQ(account.GetAnyAccountInviteAccepted(), c.m_FlgAccepted ? 0 : -1) << label;
        EXPECT_EQ(account.GetIdleAccountInviteAccepted(), -1) << label;
    }
    // The invite object is a singleton, so the id is cleared for the tests that follow; 0 must not
    // count as an invitation either.
    invite.SetInvitedLobbyId(0);
    EXPECT_FALSE(account.IsInviteAccepted());
}

TEST_F(OnlinePlayAccountTest, TheLocalMemberRecordComesFromTheAccountAndTheOwnerSettings)
{
    OwnerSetting settings;
    settings.SetOnlineIcon(17);
    settings.SetOnlineMessage(5);
    settings.SetOnlineTeamEntry(0, {3, 0, false});
    settings.SetOnlineTeamEntry(2, {21, 1, true});
    OnlinePlayAccountImpl account(m_Client, m_Statistics, false);
    // Needs the signed-in account, since GetPlayRecord answers null when nothing could be loaded.
    account.GetPlayRecord()->m_PlayRecord.m_Points = 1234;

    OnlineMemberInfo member;
    // Filled beforehand so that the checks below prove SetLocalPlayer clears the two flag bits and
    // the win count, and does not merely find them at 0.
    member.m_Flags = 0xFF;
    member.m_RoomInWin = 9;
    member.SetLocalPlayer(account, settings);
    EXPECT_EQ(member.GetPlayerName(), "Rin");
    EXPECT_EQ(member.m_PlayRecord.m_Points, 1234u);
    EXPECT_EQ(member.m_Present, 1);
    EXPECT_EQ(member.m_NetLevel, 4u);
    EXPECT_EQ(member.m_PlayerIcon, 17);
    EXPECT_EQ(member.m_PlayerMessageId, 5);
    // Entry 1 was never set in these settings and appears as -1.
    EXPECT_EQ(member.m_OwnerTeamIcons, (std::array<std::int8_t, 3>{3, -1, 21}));
    EXPECT_EQ(member.m_Flags & (OnlineMemberInfo::kFlagBit0 | OnlineMemberInfo::kFlagBit1), 0);
    EXPECT_EQ(member.m_RoomInWin, 0);

    // Signed out: "unknown" and the default record.
    m_Client.User().SetLoggedOn(false);
    account.UpdateLogOn();
    // The same member is filled again, so the name and points of the signed-in user must be
    // overwritten, although the account still holds its loaded data.
    member.SetLocalPlayer(account, settings);
    EXPECT_EQ(member.GetPlayerName(), "unknown");
    EXPECT_EQ(member.m_PlayRecord.m_Points, 0u);
}

// A name of 70 bytes arrives cut at 63 on a character boundary (62 for
// two-byte characters), and the member record keeps a NUL after it.
TEST(OnlinePlayAccountNameTest, ALongPlayerNameIsCutOnACharacterBoundary)
{
    struct NameCase {
        std::string m_Unit;
        std::size_t m_Kept;
    };
    // The two-byte name has 35 characters. A cut at 63 bytes would keep 31 of them and half of the
    // next, so the cut moves back to 31 * 2 = 62.
    const NameCase cases[] = {{"a", 63}, {"\xC3\xA9", 62}};
    for (const NameCase& c : cases) {
        std::string name;
        while (name.size() < 70) name += c.m_Unit;
        ASSERT_EQ(name.size(), 70u);
        // The client takes the name from the environment when it is created, so the variable is
        // set only around that line and does not reach other tests.
        ASSERT_EQ(setenv("TARN_PLAYER_NAME", name.c_str(), 1), 0);
        client::Client program;
        unsetenv("TARN_PLAYER_NAME");
        program.User().SetLoggedOn(true);
        ScriptedStatistics statistics;
        OnlinePlayAccountImpl account(program, statistics, false);
        EXPECT_EQ(account.GetPlayerName(), name.substr(0, c.m_Kept)) << c.m_Kept;

        OwnerSetting settings;
        OnlineMemberInfo member;
        // With 'x' in all places, the NUL found at index 63 must have been written by
        // SetLocalPlayer.
        member.m_PlayerName.fill('x');
        member.SetLocalPlayer(account, settings);
        EXPECT_EQ(member.GetPlayerName(), name.substr(0, c.m_Kept)) << c.m_Kept;
        EXPECT_EQ(member.m_PlayerName[63], '\0') << c.m_Kept;
    }
}

} // namespace
} // namespace application

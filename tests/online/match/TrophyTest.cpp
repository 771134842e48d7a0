/*
 * Exercises the achievement service end to end: a request of some kind goes into Unlock, the rules
 * read game progress, owner settings, the battle profile, the coin indicator and the online play
 * record, and the ids that hold come back from GetCollected. Those ids also open invitations in
 * the progress record and, when the client is signed in, are stored on the service, which answers
 * through callbacks that must be pumped. The fixture wires one service to sources the tests can
 * alter after construction, while the battle profile and coin indicator are process-wide
 * singletons that have to be reset between tests. Tests that need untouched progress build a
 * second service on local records.
 */
#include "app/online/match/Trophy.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/progress/GameProgress.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/save/SceneMode.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tests/online/stats/GameSchemaHub.h"

namespace application {
namespace {

namespace client = middleware::client;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// An account whose play record the test fills.
class RecordAccount final : public OnlinePlayAccount {
public:
    int GetStatus() const override { return kStatusOnline; }
    int GetLastError() const override { return 0; }
    void PlayableConfirm(int /*userId*/) override {}
    void Confirm(int /*userId*/) override {}
    // Hands out a pointer to the member itself, so a test can change m_Data after the service is
    // built and the next check sees it. Clearing m_FlgHasRecord gives null instead, while
    // GetStatus still reports online, so the missing record alone is what the rules react to.
    OnlineAccountData* GetPlayRecord() override { return m_FlgHasRecord ? &m_Data : nullptr; }
    bool IsInviteAccepted() const override { return false; }
    int GetIdleAccountInviteAccepted() const override { return -1; }
    int GetAnyAccountInviteAccepted() const override { return -1; }

    bool m_FlgHasRecord = true;
    OnlineAccountData m_Data;
};

// Both ends are included: Range(3, 17) gives 15 ids, and a first above last gives an empty list.
std::vector<int> Range(int first, int last)
{
    std::vector<int> ids;
    for (int id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

// A service on its own progress record, owner settings and account, on a
// client logged off unless a test signs it in; the battle profile and coin
// indicator are the program's, put back afterwards.
class TrophyTest : public ::testing::Test {
protected:
    TrophyTest()
    {
        // The schema goes into the hub before a transport is created from it, so the client starts
        // on a hub that already has its achievements.
        tarn_stats_test::GiveHubTheGameSchema(m_Hub);
        m_Client = std::make_unique<client::Client>(m_Hub.CreateTransport(kUserId, "player"));
        m_Client->SetLobbyLink(m_Hub.CreateLobbyLink(kUserId));
        // The service gets raw pointers and owns none of these sources. Fixture members and
        // singletons are used because they have to outlive it.
        m_Trophy = std::make_unique<Trophy>(Trophy::Sources{&m_Progress, &m_Settings, &Profile(), &Indicator(),
                                                            &m_Account, m_Client.get()});
        m_Node->Update();
        // Users left in the shared indicator would shift the slots. After clearing, the two inputs
        // take slots 0 and 1, the numbers the arcade test uses for its primary user and sides.
        Indicator().ClearUsers();
        Indicator().AddUser(m_Node->GetInput(0));
        Indicator().AddUser(m_Node->GetInput(1));
    }
    ~TrophyTest() override
    {
        // The service goes first, while the singletons it points to still hold this test's state.
        // The rest then returns them to no users, no primary user and no scene mode for the next
        // test.
        m_Trophy.reset();
        Indicator().ClearUsers();
        Indicator().SetPrimaryUserId(-1);
        Indicator().SetSceneMode(kSceneModeNone);
        Profile().Reset();
    }

    static BattleProfile& Profile() { return BattleProfile::GetInstance(); }
    static CoinIndicator& Indicator() { return CoinIndicator::GetInstance(); }

    void SignIn()
    {
        // Logging on is pumped through before the stats are requested, and the second pump
        // delivers the answer. Without it, a test could unlock achievements before the client
        // holds the user's stats.
        m_Hub.SetLoggedOn(kUserId, true);
        Pump();
        m_Client->UserStats().RequestCurrentStats();
        Pump();
    }

    void Pump()
    {
        // Several rounds, because one RunCallbacks call may not carry a request through to its
        // answer. Tests that expect nothing to arrive also pump, so that an empty result means
        // something.
        for (int round = 0; round < 6; ++round) m_Client->RunCallbacks();
    }

    // Runs a check; answers what it collected.
    std::vector<int> Check(int kind, int value = -1)
    {
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
        // void. After a refused request the list is still returned, and the kind is printed with
        // the failure.
        EXPECT_TRUE(m_Trophy->Unlock(kind, value)) << kind;
        return m_Trophy->GetCollected();
    }

    // The arcade clear rank of a side: 4 and 5 take bonuses above 300,000
    // and 400,000.
    static void SetClearRank(int side, int rank)
    {
        BattleProfile::PlayerState& state = Profile().m_PlayerState[side];
        // Each value sits one above its limit: 300,001 passes 300,000 but not 400,000, so it gives
        // rank 4 and not 5. Ranks other than 4 and 5 get no bonus at all.
        state.health_bonus = rank == 5 ? 400'001 : rank == 4 ? 300'001 : 0;
        // The other bonuses are zeroed so that values from an earlier case cannot lift the total
        // over a limit.
        state.time_bonus = state.perfect_bonus = state.chain_bonus = state.max_combo_score = 0;
    }

    static constexpr std::uint64_t kUserId = client::MakeUserId(811);

    // Declaration order matters here: members are destroyed in reverse, so the client goes before
    // the hub that made its transport, and the temporary home outlasts both.
    tarn_test::ScopedTarnHome m_Home;
    client::ClientHub m_Hub;
    std::unique_ptr<client::Client> m_Client;
    GameProgress m_Progress;
    OwnerSetting m_Settings;
    RecordAccount m_Account;
    // Two inputs, one for each user slot the constructor fills.
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    std::unique_ptr<Trophy> m_Trophy;
};

// Pins sample names at both ends of the id range and the "fail" answer just outside it, at 0 and
// 47, as well as for a negative id.
TEST_F(TrophyTest, EveryIdHasItsApiNameAndOthersFail)
{
    EXPECT_STREQ(Trophy::GetAchievementApiName(1), "lets_see_what_you've_got");
    EXPECT_STREQ(Trophy::GetAchievementApiName(17), "not_bad");
    EXPECT_STREQ(Trophy::GetAchievementApiName(39), "yeah2");
    EXPECT_STREQ(Trophy::GetAchievementApiName(46), "yeah_i_did_it");
    EXPECT_STREQ(Trophy::GetAchievementApiName(0), "fail");
    EXPECT_STREQ(Trophy::GetAchievementApiName(47), "fail");
    EXPECT_STREQ(Trophy::GetAchievementApiName(-1), "fail");
    std::vector<std::string> names;
    for (int id = 1; id <= Trophy::kAchievementCount; ++id) names.emplace_back(Trophy::GetAchievementApiName(id));
    // Sorting puts equal names side by side, so adjacent_find reaching the end proves that no two
    // ids share a name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "names repeat";
}

TEST_F(TrophyTest, UnlockAllMarksEveryAchievementAndItsInvitation)
{
    EXPECT_THAT(Check(Trophy::kKindUnlockAll), ElementsAreArray(Range(1, 46)));
    for (int id = 1; id <= 46; ++id) EXPECT_TRUE(*m_Progress.FindInvitation(id)) << id;
    // Slot 0 exists in the record but belongs to no achievement, so unlocking everything has to
    // leave it closed.
    EXPECT_FALSE(*m_Progress.FindInvitation(0));
    EXPECT_TRUE(m_Progress.NewInvitation());
}

TEST_F(TrophyTest, OnlyTheFirstUnlockOfTheInvitingIdsRaisesTheNewInvitationFlag)
{
    struct Case {
        int m_Id;
        bool m_FlgRaises;
    };
    // Achievements 29 and 32 to 46 open no invitation.
    std::vector<Case> cases;
    // For example, id 28 expects the flag, id 29 does not, and id 30 does again.
    for (int id = 1; id <= 46; ++id) cases.push_back({id, id <= 28 || id == 30 || id == 31});
    // Each id is reached by unlocking everything on a record where only that
    // id's invitation is still closed.
    for (const Case& c : cases) {
        // A fresh record per case, because a flag raised by an earlier id would hide a later one
        // that fails to raise it.
        GameProgress progress;
        // The comparison is what gets stored: with m_Id 5, slot 5 becomes false and the other 45
        // become true. If the flag rises, id 5 must have caused it.
        for (int id = 1; id <= 46; ++id) *progress.FindInvitation(id) = id != c.m_Id;
        Trophy trophy(Trophy::Sources{&progress, &m_Settings, &Profile(), &Indicator(), &m_Account, m_Client.get()});
        ASSERT_TRUE(trophy.Unlock(Trophy::kKindUnlockAll, -1));
        EXPECT_EQ(progress.NewInvitation(), c.m_FlgRaises) << c.m_Id;
        // The invitation slot is marked even for ids that leave the flag down, so the two results
        // are checked separately.
        EXPECT_TRUE(*progress.FindInvitation(c.m_Id)) << c.m_Id;
    }
}

// With the whole record satisfied, an id missing from a result is missing because of the kind or
// the value passed, not because of progress. This shows which rules each kind consults.
TEST_F(TrophyTest, EachKindChecksItsOwnRules)
{
    // One record on which every rule holds.
    for (int c = 0; c < GameProgress::kCharacterCount; ++c) {
        for (int m = 0; m < GameProgress::kMissionCount; ++m) *m_Progress.FindTrialClear(c, m) = true;
        *m_Progress.FindTimeAttackBest(c) = 6000;
        *m_Progress.FindCreateCustomize(c) = true;
    }
    for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) *m_Progress.FindChapterState(chapter) = 2;
    *m_Progress.FindTutorialClear(0) = *m_Progress.FindTutorialClear(1) = true;
    for (int p = 0; p < GameProgress::kProfileCount; ++p) *m_Progress.FindCustomizeProfile(p) = true;
    m_Progress.CreatedRoomCount() = 10;
    for (int s = 0; s < GameProgress::kStatisticCount; ++s) {
        m_Progress.StatisticValue(static_cast<GameProgress::Statistic>(s)) = 300;
    }
    m_Settings.SetDifficulty(4);
    // Arcade mode is set on purpose: the battle kinds below then lack only a human side, and that
    // alone has to keep the arcade ids out.
    Indicator().SetSceneMode(kSceneModeArcade);
    OnlinePlayRecord& record = m_Account.m_Data.m_PlayRecord;
    // Games are counted as finished player matches plus started ranked matches, so these two make
    // 300 together. The wins add up to 100 in the same way.
    record.m_PlayEndCount = 150;
    record.m_RankStartCount = 150;
    record.m_PlayWins = record.m_RankWins = 50;
    record.m_RankLongestStreak = 10;

    struct Case {
        int m_Kind;
        int m_Value;
        std::vector<int> m_Ids;
    };
    // The matcher compares order too, so this list is built as the service collects: online ids 35
    // to 46 first, then the statistics ids 3 to 17.
    std::vector<int> online = Range(35, 46);
    const std::vector<int> statistics = Range(3, 17);
    online.insert(online.end(), statistics.begin(), statistics.end());
    const Case cases[] = {
        {1, -1, {}},
        {2, 9, {}},
        {3, 9, statistics}, // no human side: no arcade rule
        {4, 9, online},
        {5, 1, {26, 27}},
        {5, 0, {27}},
        {6, 1, {20}},
        {7, 1, {23}},
        {7, 5, {24}},
        {7, 6, {25}},
        {7, 2, {}},
        {8, -1, {28, 29}},
        {9, 2, {}},
        {9, 3, {30}},
        {9, 35, {30, 31}},
        {10, -1, {32, 33}},
        {11, -1, {1}},
        {12, -1, {2}},
        {13, -1, {34}},
        {14, -1, {22}},
        {15, -1, {21}},
        {17, -1, {}},
    };
    // One service runs the cases in a row, so each request has to start from an empty list. Id 27
    // appears for kind 5 with value 1 and again with value 0, which shows that an achievement
    // already marked is still collected.
    for (const Case& c : cases) {
        EXPECT_THAT(Check(c.m_Kind, c.m_Value), ElementsAreArray(c.m_Ids)) << c.m_Kind << " " << c.m_Value;
    }
}

// Each case fills a blank record just up to or just short of a limit and names the ids that may
// result. Since the satisfied record above would pass with looser limits, these cases are what
// hold the numbers in place.
TEST_F(TrophyTest, ThresholdsAreMetExactlyWhereTheTableSays)
{
    struct Case {
        const char* m_Name;
        std::function<void(GameProgress&, OnlinePlayRecord&)> m_Set;
        int m_Kind;
        std::vector<int> m_Ids;
    };
    const Case cases[] = {
        {"four games, four wins",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             // 2 + 2 games and 1 + 3 wins: neither counter reaches four alone, so getting 35 and
             // 39 shows that both kinds of match are summed.
             r.m_PlayEndCount = 2;
             r.m_RankStartCount = 2;
             r.m_PlayWins = 1;
             r.m_RankWins = 3;
         },
         4,
         {35, 39}},
        {"five wins, streak of four",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             // No games are recorded here, so id 35 stays out although wins and a streak are
             // present.
             r.m_RankWins = 5;
             r.m_RankLongestStreak = 4;
         },
         4,
         {39, 40, 44}},
        {"ranked games finished do not count",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) { r.m_RankEndCount = 400; }, 4, {}},
        {"first time attack", [](GameProgress&, OnlinePlayRecord&) {}, 8, {28}},
        {"29 characters timed",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             // One short of what id 29 asks for, so the first time attack id comes back alone.
             for (int c = 0; c < 29; ++c) *p.FindTimeAttackBest(c) = 100;
         },
         8,
         {28}},
        {"one chapter locked",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             // Starts at 1, leaving chapter 0 in its initial locked state; a single locked chapter
             // is enough to withhold id 2.
             for (int chapter = 1; chapter < GameProgress::kChapterCount; ++chapter) {
                 *p.FindChapterState(chapter) = 1;
             }
         },
         12,
         {}},
        {"chapters open in either state",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             // Alternates states 1 and 2 (chapter 0 gets 1, chapter 1 gets 2), so a rule accepting
             // just one of them would fail.
             for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) {
                 *p.FindChapterState(chapter) = static_cast<std::uint8_t>(1 + chapter % 2);
             }
         },
         12,
         {2}},
        {"199 missions, none complete",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             int left = 199;
             for (int c = 0; c < GameProgress::kCharacterCount && left > 0; ++c) {
                 // Stopping before the last mission leaves every character incomplete, while left
                 // counts down across characters and ends both loops at zero. Neither the total
                 // nor the complete-character rule may hold.
                 for (int m = 0; m < GameProgress::kMissionCount - 1 && left > 0; ++m, --left) {
                     *p.FindTrialClear(c, m) = true;
                 }
             }
         },
         10,
         {}},
        {"nine rooms", []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) { p.CreatedRoomCount() = 9; }, 13, {}},
        {"nine customised characters",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             for (int c = 0; c < 9; ++c) *p.FindCreateCustomize(c) = true;
         },
         14,
         {}},
        {"statistics one below",
         []([[maybe_unused]] GameProgress& p, [[maybe_unused]] OnlinePlayRecord& r) {
             // Mixes values one below a limit (299, 99, 49) with one that is exactly 10, so a
             // comparison off by one in either direction changes the resulting ids.
             p.StatisticValue(GameProgress::kStatSuccessTargetAction) = 299;
             p.StatisticValue(GameProgress::kStatSkillHit) = 99;
             p.StatisticValue(GameProgress::kStatPerfectWin) = 10;
             p.StatisticValue(GameProgress::kStatMaxCancel) = 49;
         },
         3,
         {3, 10}},
    };
    for (const Case& c : cases) {
        // Progress and account are local so that no case inherits another's counters. The owner
        // settings, profile and indicator are still the fixture's.
        GameProgress progress;
        RecordAccount account;
        c.m_Set(progress, account.m_Data.m_PlayRecord);
        Trophy trophy(Trophy::Sources{&progress, &m_Settings, &Profile(), &Indicator(), &account, m_Client.get()});
        EXPECT_TRUE(trophy.Unlock(c.m_Kind, -1)) << c.m_Name;
        EXPECT_THAT(trophy.GetCollected(), ElementsAreArray(c.m_Ids)) << c.m_Name;
    }
    // Without a play record (not signed in) no online rule holds.
    m_Account.m_FlgHasRecord = false;
    // These wins would satisfy the win rules if the record were read; the empty result therefore
    // comes from the null record.
    m_Account.m_Data.m_PlayRecord.m_PlayWins = 100;
    EXPECT_THAT(Check(Trophy::kKindOnlineBattleResult), IsEmpty());
}

// The two sides get different clear ranks, so the id tells which side was read: 18 for rank 4 on
// side index 0, 19 for rank 5 on side index 1. Case names count sides from 1, the fields from 0.
TEST_F(TrophyTest, TheArcadeCheckTakesThePrimaryUsersSideWhileItsTeamStands)
{
    struct Case {
        const char* m_Name;
        int m_SceneMode;
        int m_PrimaryUser; // slot of the coin indicator's users, -1 none
        int m_Side0Slot;   // the user slot each side reads, -1 none
        int m_Side1Slot;
        bool m_FlgRetired; // every member of the human side retired
        std::vector<int> m_Ids;
    };
    const Case cases[] = {
        {"arcade, primary on side 1", kSceneModeArcade, 0, 0, 1, false, {18}},
        {"arcade, primary on side 2", kSceneModeArcade, 1, 0, 1, false, {19}},
        {"online, primary on side 2", kSceneModeOnline, 1, 0, 1, false, {19}},
        {"online arcade, primary on side 1", kSceneModeOnlineArcade, 0, 0, 1, false, {18}},
        {"tutorial", kSceneModeTutorial, 0, 0, 1, false, {}},
        {"versus", kSceneModeVersus, 0, 0, 1, false, {}},
        {"primary on neither side", kSceneModeArcade, 1, 0, -1, false, {}},
        {"no primary user", kSceneModeArcade, -1, 0, 1, false, {}},
        {"primary on both sides: side 1 first", kSceneModeArcade, 0, 0, 0, false, {18}},
        {"every member retired", kSceneModeArcade, 0, 0, 1, true, {}},
    };
    for (const Case& c : cases) {
        // The profile and indicator carry over between cases, so the loop rewrites every field the
        // cases vary, including the retired count, before checking.
        Indicator().SetSceneMode(c.m_SceneMode);
        Indicator().SetPrimaryUserId(c.m_PrimaryUser);
        const int slots[2] = {c.m_Side0Slot, c.m_Side1Slot};
        for (int side = 0; side < 2; ++side) {
            BattleProfile::PlayerState& state = Profile().m_PlayerState[side];
            // A side belongs to the primary user when it holds that user's input. Slot -1 gives a
            // null input, which stands for a side no user plays.
            state.game_operation.m_Input = slots[side] >= 0 ? Indicator().GetUserInput(slots[side]) : nullptr;
            state.team.m_MemberCount = 3;
            state.team.m_RetiredMemberCount = 0;
        }
        SetClearRank(0, 4);
        SetClearRank(1, 5);
        if (c.m_FlgRetired) {
            // Finds the side the primary user plays, so that the retired team is the one being
            // judged. With user 0 on slots 0 and 1 this is side 0, and 3 of its 3 members are
            // retired.
            const int human = c.m_PrimaryUser == c.m_Side0Slot ? 0 : 1;
            Profile().m_PlayerState[human].team.m_RetiredMemberCount = 3;
        }
        EXPECT_THAT(Check(Trophy::kKindBattleResult, 0), ElementsAreArray(c.m_Ids)) << c.m_Name;
    }
}

// Follows the error code through a refusal: it is set by the refused request, survives kinds that
// are answered without running, and returns to 0 once a real check goes through.
TEST_F(TrophyTest, ARefusedRequestWhileBusyChangesNothing)
{
    m_Trophy->SetBusyForTesting(true);
    EXPECT_FALSE(m_Trophy->Unlock(11, -1));
    EXPECT_EQ(m_Trophy->GetLastError(), Trophy::kErrorBusy);
    EXPECT_THAT(m_Trophy->GetCollected(), IsEmpty());
    EXPECT_FALSE(*m_Progress.FindInvitation(1));
    // Kinds above 17 answer true at once, busy or not, and touch nothing.
    EXPECT_TRUE(m_Trophy->Unlock(18, 0));
    EXPECT_EQ(m_Trophy->GetLastError(), Trophy::kErrorBusy);
    m_Trophy->SetBusyForTesting(false);
    EXPECT_TRUE(m_Trophy->Unlock(19, 0));
    EXPECT_EQ(m_Trophy->GetLastError(), Trophy::kErrorBusy);
    // Neither the refused request nor the out-of-range kinds may be recorded as the current kind.
    EXPECT_EQ(m_Trophy->GetKind(), 0);
    EXPECT_THAT(Check(11), ElementsAre(1));
    EXPECT_EQ(m_Trophy->GetLastError(), 0);
}

// Unlocking still succeeds and opens the invitation in the local progress, but nothing reaches the
// service: no stored record arrives and the achievement cannot be looked up.
TEST_F(TrophyTest, LoggedOffTheAchievementsAreOnlyMarkedHere)
{
    EXPECT_FALSE(m_Client->User().BLoggedOn());
    std::vector<std::string> stored;
    // The listener's lambda holds a reference to stored, so stored is declared first and outlives
    // it.
    client::ClientCallback<client::UserAchievementStored_t> listener(
        m_Client->Callbacks(),
        [&](const client::UserAchievementStored_t& record) { stored.push_back(record.m_rgchAchievementName); });
    EXPECT_TRUE(m_Trophy->Unlock(11, -1));
    EXPECT_TRUE(*m_Progress.FindInvitation(1));
    Pump();
    EXPECT_THAT(stored, IsEmpty());
    bool achieved = true;
    EXPECT_FALSE(m_Client->UserStats().GetAchievement("lets_see_what_you've_got", &achieved));
}

// Value 35 meets both limits of kind 9, so two names, those of ids 30 and 31, should travel to the
// service, come back as stored records and each produce a log line.
TEST_F(TrophyTest, SignedInTheAchievementsAreStoredOnTheServiceAndLogged)
{
    SignIn();
    ASSERT_TRUE(m_Client->User().BLoggedOn());
    // Capturing starts after signing in, so the text holds just what the unlock and its callbacks
    // write.
    tarn_test::CapturingLog log;
    std::vector<std::string> stored;
    client::ClientCallback<client::UserAchievementStored_t> listener(
        m_Client->Callbacks(),
        [&](const client::UserAchievementStored_t& record) { stored.push_back(record.m_rgchAchievementName); });
    EXPECT_TRUE(m_Trophy->Unlock(9, 35));
    Pump();
    EXPECT_THAT(stored, ElementsAre("i_will_execute_my_mission", "im_enough_for_this_job"));
    EXPECT_TRUE(log.Contains("Steam Achievement completed! i_will_execute_my_mission\n")) << log.GetText();
    EXPECT_TRUE(log.Contains("Steam Achievement completed! im_enough_for_this_job\n")) << log.GetText();

    // The same check again sends the same ones; the service keeps them, so
    // nothing is newly stored.
    EXPECT_TRUE(m_Trophy->Unlock(9, 35));
    Pump();
    EXPECT_EQ(stored.size(), 2u);

    bool achieved = false;
    EXPECT_TRUE(m_Client->UserStats().GetAchievement("im_enough_for_this_job", &achieved));
    EXPECT_TRUE(achieved);
    // The lookup itself succeeds for an achievement not yet earned. As achieved is still true from
    // the call before, the false below shows that the lookup wrote it.
    EXPECT_TRUE(m_Client->UserStats().GetAchievement("yes_im_the_best", &achieved));
    EXPECT_FALSE(achieved);
}

// Records are posted straight to the callbacks without an unlock, so the log line has to come from
// handling the stored record.
TEST_F(TrophyTest, AStoredRecordOfAnotherGameWritesNoLine)
{
    tarn_test::CapturingLog log;
    client::UserAchievementStored_t record;
    record.m_rgchAchievementName = "good";
    // Setting bit 32 changes the game id while the app id below it stays the same, so a check that
    // looked at the app id part alone would wrongly accept it. The 64-bit type is needed because
    // shifting a 32-bit 1 that far is undefined.
    record.m_nGameID = std::uint64_t{m_Client->Utils().GetAppID()} | (std::uint64_t{1} << 32);
    m_Client->Callbacks().Post(record);
    // The matching record serves as the control: its line proves that the log was being written,
    // so the absence of the first name means it was filtered out.
    record.m_nGameID = m_Client->Utils().GetAppID();
    record.m_rgchAchievementName = "okay";
    m_Client->Callbacks().Post(record);
    Pump();
    EXPECT_FALSE(log.Contains("good")) << log.GetText();
    EXPECT_TRUE(log.Contains("Steam Achievement completed! okay\n")) << log.GetText();
}

} // namespace
} // namespace application

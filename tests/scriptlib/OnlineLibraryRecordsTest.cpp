// The Online table's score upload, statistics, play record and store
// functions: the uploads and statistics over the hub's service, the play
// record lent by the online device, and the program's own wiring for a
// signed-in account and the store.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OnlineLibraryServicesFixture.h"
#include "app/core/Renderer.h"
#include "app/online/services/OnlineRankingLocalGameScoreUploaderImpl.h"
#include "app/online/services/OnlineStoreImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamStats.h"
#include "app/online/transport/OskDevice.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "middleware/client/ClientCallback.h"
#include "tests/online/services/ServicesHub.h"

namespace application {
namespace {

using services_test::HubPlayer;
using services_test::ServicesHub;
using Details = SteamLeaderboardDetails;

// Set in the owner settings before each upload and expected back as the first detail of each row.
// It differs from the other expected details (1, -1, 0 and 5), so a detail in the wrong place
// shows up.
constexpr std::int32_t kIcon = 321;

class OnlineLibraryRecordsTest : public tarn_test::OnlineLibraryServicesFixture {
protected:
    // The player's own entry on a board; none when the board holds none.
    static std::optional<HubPlayer::Row> OwnEntry(ServicesHub& hub, HubPlayer& player, int board)
    {
        // The handle comes from the player's own board list, so the boards must have been found
        // first; the upload test asserts FindAllBoards before it gets here.
        const std::uint64_t handle = player.m_Leaderboards.GetHandle(board);
        // The row is matched by id instead of taking the first one, so the result does not depend
        // on the order or number of rows downloaded.
        for (HubPlayer::Row& row : hub.Download(player, handle, 0, 1, 100)) {
            if (row.m_Entry.m_steamIDUser == player.Id()) return row;
        }
        return std::nullopt;
    }
};

// m_Character is the character expected in the uploaded details, -1 when the call names none.
// m_SecondBoard is the board expected to hold an entry beside the general one; when it is the
// general board itself, only one board ends up with an entry.
struct TimeAttackCase {
    const char* m_Call;
    std::int32_t m_Character;
    int m_SecondBoard;
};

// Two uploads, one after the other: the general board, then the character's
// own board (the general one again without a character).
TEST_F(OnlineLibraryRecordsTest, ATimeAttackScoreIsPostedTwiceToTheBoards)
{
    // The score is converted to a whole number: '4321' and 4321.9 both post 4321. A missing or nil
    // character gives -1, but a table in its place converts to 0, so the last case posts to the
    // first character's board.
    const TimeAttackCase cases[] = {
        {"Online.UploadTimeAttackScore(4321)", -1, Details::kBoardTimeAttackGeneral},
        {"Online.UploadTimeAttackScore('4321', nil)", -1, Details::kBoardTimeAttackGeneral},
        {"Online.UploadTimeAttackScore(4321.9, 5)", 5, Details::kBoardTimeAttackAvatar + 5},
        {"Online.UploadTimeAttackScore(4321, {})", 0, Details::kBoardTimeAttackAvatar + 0},
    };
    for (const TimeAttackCase& c : cases) {
        SCOPED_TRACE(c.m_Call);
        ServicesHub hub(1);
        hub.SetDelay(5);
        HubPlayer& player = hub.At(0);
        // The uploader and OwnEntry both work through m_Leaderboards, so the boards have to be
        // found before the first upload. A failure here leaves the whole test, not just this case.
        ASSERT_TRUE(hub.FindAllBoards(player));
        OwnerSetting owner;
        owner.SetOnlineIcon(kIcon);
        // Hub, settings and uploader are built anew for each case, so no entry, busy state or last
        // error carries over from the case before.
        OnlineRankingLocalGameScoreUploaderImpl timeAttack(player.m_Scores, player.m_Leaderboards, owner, nullptr);
        ScopedOnlineRankingLocalGameScoreUploader install(timeAttack);

        EXPECT_EQ(RunLua("return Online.UploadTimeAttackScoreIsBusy()"), "false");
        RunLua(c.m_Call);
        // Busy has to cover both uploads as one job: true right after the call, still true after
        // the first step, and false only after the second.
        EXPECT_EQ(RunLua("return Online.UploadTimeAttackScoreIsBusy()"), "true");
        hub.Step();
        EXPECT_EQ(RunLua("return Online.UploadTimeAttackScoreIsBusy()"), "true");
        hub.Step();
        EXPECT_EQ(RunLua("return Online.UploadTimeAttackScoreIsBusy()"), "false");
        EXPECT_EQ(RunLua("return Online.UploadTimeAttackScoreLastError()"), "0");

        // The loop runs over the time attack boards from the general one to the end of the list,
        // not just the two expected ones, so a score posted to a wrong character's board fails
        // too. With character 5, only the general board and kBoardTimeAttackAvatar + 5 may hold an
        // entry.
        for (int board = Details::kBoardTimeAttackGeneral; board < Details::kBoardCount; ++board) {
            const std::optional<HubPlayer::Row> entry = OwnEntry(hub, player, board);
            const bool expected = board == Details::kBoardTimeAttackGeneral || board == c.m_SecondBoard;
            ASSERT_EQ(entry.has_value(), expected) << Details::kBoardNames[static_cast<std::size_t>(board)];
            // An expected absence has already passed the check above, and the empty optional must
            // not be read.
            if (!entry) continue;
            EXPECT_EQ(entry->m_Entry.m_nScore, 4321);
            // Both boards carry the same details, so the general board's row also names the
            // character: a call with 5 gives 321, 1, 5, -1, -1 on each of the two.
            EXPECT_EQ(entry->m_Details, (std::vector<std::int32_t>{kIcon, 1, c.m_Character, -1, -1}));
        }
    }
}

// Statistics are asked for only on request, and once while a request is on
// its way; once they arrived the answer is true without asking.
TEST_F(OnlineLibraryRecordsTest, UserStatsAreCheckedAndRequestedOnce)
{
    ServicesHub hub(1);
    HubPlayer& player = hub.At(0);
    SteamStats stats(player.Client(), player.m_Progress);
    ScopedSteamStats install(stats);

    // Without an argument, or with false, the function only reports. The pending check below
    // confirms that neither call sent a request.
    EXPECT_EQ(RunLua("return Online.CheckUserStats()"), "false");
    EXPECT_EQ(RunLua("return Online.CheckUserStats(false)"), "false");
    EXPECT_FALSE(stats.IsRequestPending());
    // In Lua the number 0 counts as true, so this call does send the request. It still answers
    // false, because nothing has arrived yet.
    EXPECT_EQ(RunLua("return Online.CheckUserStats(0)"), "false");
    EXPECT_TRUE(stats.IsRequestPending());
    EXPECT_EQ(RunLua("return Online.CheckUserStats(true)"), "false");
    // Two steps bring the statistics in: the pump delivers the service's answer, then ApplyArrived
    // takes it over. Only after both is IsReceived expected to be true.
    hub.Pump();
    stats.ApplyArrived();
    EXPECT_TRUE(stats.IsReceived());
    EXPECT_EQ(RunLua("return Online.CheckUserStats()"), "true");
    EXPECT_EQ(RunLua("return Online.CheckUserStats(true)"), "true");
}

// A user who logged off leaves no request pending, so that the next check
// asks again.
TEST_F(OnlineLibraryRecordsTest, AUserLoggedOffIsAskedAgainAtTheNextCheck)
{
    ServicesHub hub(1);
    HubPlayer& player = hub.At(0);
    SteamStats stats(player.Client(), player.m_Progress);
    ScopedSteamStats install(stats);
    hub.Hub().SetLoggedOn(player.Id(), false);
    hub.Pump();
    EXPECT_EQ(RunLua("return Online.CheckUserStats(true)"), "false");
    EXPECT_FALSE(stats.IsRequestPending());
    hub.Hub().SetLoggedOn(player.Id(), true);
    hub.Pump();
    // The answer is false as before, but for another reason: this time the request went out and is
    // waiting, which only IsRequestPending can tell apart.
    EXPECT_EQ(RunLua("return Online.CheckUserStats(true)"), "false");
    EXPECT_TRUE(stats.IsRequestPending());
}

// The started counts are those of the local play record before and after the call. m_FlgStored
// tells whether the service must report one successful store and hold the same counts.
struct BattleBeginCase {
    const char* m_Call;
    bool m_FlgHasPlayRecord;
    std::uint32_t m_StartedBefore;
    std::uint32_t m_StartedAfter;
    bool m_FlgStored;
};

// A ranked game's start is counted in the play record and stored on the
// service at once, the finished count beside it; any other kind, and a
// device without a play record, change nothing.
TEST_F(OnlineLibraryRecordsTest, ARankedBattleBeginCountsAndStoresTheStart)
{
    // The count stops at 99,999,999: a start at that value leaves it unchanged but is still
    // stored. The kind must match 'ranked' exactly, so 'Ranked', a missing argument and a table
    // all count nothing.
    const BattleBeginCase cases[] = {
        {"Online.OnlineBattleBegin('ranked')", true, 7, 8, true},
        {"Online.OnlineBattleBegin('ranked')", true, 99'999'999, 99'999'999, true},
        {"Online.OnlineBattleBegin('ranked')", false, 7, 7, false},
        {"Online.OnlineBattleBegin('player')", true, 7, 7, false},
        {"Online.OnlineBattleBegin('Ranked')", true, 7, 7, false},
        {"Online.OnlineBattleBegin()", true, 7, 7, false},
        {"Online.OnlineBattleBegin({})", true, 7, 7, false},
    };
    for (const BattleBeginCase& c : cases) {
        SCOPED_TRACE(std::string(c.m_Call) + (c.m_FlgHasPlayRecord ? " with a record" : " without a record"));
        ServicesHub hub(1);
        HubPlayer& player = hub.At(0);
        SteamStats stats(player.Client(), player.m_Progress);
        ScopedSteamStats install(stats);
        // The statistics are received before the call, so that a case without a store shows the
        // call's own decision and not statistics that were still missing.
        stats.RequestStats();
        hub.Pump();
        stats.ApplyArrived();
        ASSERT_TRUE(stats.IsReceived());
        int stored = 0;
        middleware::client::ClientCallback<middleware::client::UserStatsStored_t> storedCallback(
            player.Client().Callbacks(), [&](const middleware::client::UserStatsStored_t& result) {
                if (result.m_eResult == middleware::client::kResultOk) ++stored;
            });

        // m_Data is filled in even when it is not lent, so a count that changed without a lent
        // record would be noticed: 7 has to stay 7.
        LendPlayRecord(c.m_FlgHasPlayRecord);
        m_Data.m_PlayRecord.m_RankStartCount = c.m_StartedBefore;
        m_Data.m_PlayRecord.m_RankEndCount = 5;
        EXPECT_EQ(RunLua("return Online.OnlineEnabledAccountPlayRecord()"), c.m_FlgHasPlayRecord ? "true" : "false");
        EXPECT_EQ(RunLua(c.m_Call), "nil");
        // The result of a store arrives as a callback, so the hub has to be pumped before the
        // counter is read.
        hub.Pump();
        EXPECT_EQ(m_Data.m_PlayRecord.m_RankStartCount, c.m_StartedAfter);
        EXPECT_EQ(stored, c.m_FlgStored ? 1 : 0);
        std::int32_t started = 0;
        std::int32_t finished = 0;
        ASSERT_TRUE(player.Client().UserStats().GetStat("rankedMatchesStarted", &started));
        ASSERT_TRUE(player.Client().UserStats().GetStat("rankedMatchesFinished", &finished));
        // Where nothing is stored the service still reads 0 and 0, although the local record holds
        // 7 and 5. After a ranked start from 7 it reads 8 and 5.
        EXPECT_EQ(started, c.m_FlgStored ? static_cast<std::int32_t>(c.m_StartedAfter) : 0);
        EXPECT_EQ(finished, c.m_FlgStored ? 5 : 0);
    }
}

// m_Argument is Lua source pasted between the call's parentheses, so quotes in it make a Lua
// string and a bare nil stays nil.
struct SelectCountCase {
    const char* m_Argument;
    const char* m_Count;
};

TEST_F(OnlineLibraryRecordsTest, TheAvatarSelectCountIsTheCharactersUseCount)
{
    LendPlayRecord(true);
    // Each character gets a count of its own, 1000 plus its index, so an answer shows which record
    // was read. The 7 in the second counter would show up if that counter were read or added.
    for (int character = 0; character < OnlineAccountData::kCharacterCount; ++character) {
        m_Data.m_Characters[static_cast<std::size_t>(character)].m_ActionCount[0] =
            static_cast<std::uint32_t>(1000 + character);
        m_Data.m_Characters[static_cast<std::size_t>(character)].m_ActionCount[1] = 7;
    }
    // Arguments convert to an index first: '12' and 12.9 both read character 12 and give 1012, and
    // a table reads character 0. Nil is not taken as character 0 but answers 0, as do the indexes
    // -1 and 38 just outside the range.
    const SelectCountCase cases[] = {
        {"0", "1000"}, {"37", "1037"}, {"'12'", "1012"}, {"12.9", "1012"}, {"{}", "1000"},
        {"-1", "0"},   {"38", "0"},    {"nil", "0"},     {"", "0"},
    };
    for (const SelectCountCase& c : cases) {
        EXPECT_EQ(RunLua(std::string("return Online.GetAvatarSelectCount(") + c.m_Argument + ")"), c.m_Count)
            << c.m_Argument;
    }
    // The counts are still in m_Data; only the lending has ended, and that alone turns the answer
    // to 0.
    LendPlayRecord(false);
    EXPECT_EQ(RunLua("return Online.GetAvatarSelectCount(5)"), "0");
}

// The id comes back with an '@' in front of it. The request answers false and the acknowledgement
// true at once, with no update of the store in between.
TEST_F(OnlineLibraryRecordsTest, TheStoreMarksAPublicityMessageIdAndAnswersEmptyWithoutOne)
{
    GameProgress progress;
    OnlineStoreImpl store(progress, "T_PUBLICITY02_1");
    ScopedOnlineStore install(store);
    Expect({
        {"return Online.OnlineStoreBrowse()", "false"},
        {"return Online.OnlineStoreCheckPublicityMessageIdReq()", "false"},
        {"return Online.OnlineStoreCheckPublicityMessageIdAck()", "true"},
        {"return Online.OnlineStoreGetPublicityMessageId()", "@T_PUBLICITY02_1"},
    });
}

// ----- The program's own wiring ------------------------------------------------------------------

// The table as start-up registers it, on the program's device, account,
// statistics and store.
class OnlineLibraryProgramRecordsTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    OnlineLibraryProgramRecordsTest()
    {
        // Only the Online entry of the program's library list is registered, through its own
        // register function, so these tests use the program's device in place of a scripted one.
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "Online") library.m_Register(Main(), *m_Host);
        }
    }
};

// Offline, the program's store has no message and no upload is under way.
TEST_F(OnlineLibraryProgramRecordsTest, TheProgramsStoreAndUploadersAnswerOffline)
{
    EXPECT_EQ(RunLua("return Online.OnlineStoreCheckPublicityMessageIdReq()"), "false");
    EXPECT_EQ(RunLua("return Online.OnlineStoreCheckPublicityMessageIdAck()"), "true");
    EXPECT_EQ(RunLua("return Online.OnlineStoreGetPublicityMessageId()"), "");
    EXPECT_EQ(RunLua("return Online.OnlineStoreBrowse()"), "false");
    EXPECT_EQ(RunLua("return Online.UploadTimeAttackScoreIsBusy()"), "false");
    EXPECT_EQ(RunLua("return Online.UploadTimeAttackScoreLastError()"), "0");
    EXPECT_EQ(RunLua("return Online.SteamLeaderboardUploadIsBusy()"), "false");
}

// Logged off, the account lends no play record; a signed-in account lends
// its record, in which a ranked game's start counts.
TEST_F(OnlineLibraryProgramRecordsTest, ASignedInAccountsPlayRecordCountsARankedStart)
{
    // Client, renderer and device are single instances shared by the whole test program, so the
    // login state changed here has to be put back at the end.
    middleware::client::Client& program = middleware::client::Client::GetInstance();
    Renderer& renderer = Renderer::GetInstance();
    program.User().SetLoggedOn(false);
    // A changed login takes effect for the account at the frame start hook, so the hook is called
    // after each SetLoggedOn and before the scripts ask.
    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(RunLua("return Online.OnlineEnabledAccountPlayRecord()"), "false");
    // The ranked start runs first in the same chunk and must pass without an error although there
    // is no record to count in.
    EXPECT_EQ(RunLua("Online.OnlineBattleBegin('ranked') return Online.GetAvatarSelectCount(0)"), "0");

    program.User().SetLoggedOn(true);
    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(RunLua("return Online.OnlineEnabledAccountPlayRecord()"), "true");
    OnlineAccountData* data = OskDevice::GetInstance().GetLocalPlayRecord();
    ASSERT_NE(data, nullptr);
    // The record belongs to the program and may already hold a count, so the test compares against
    // this starting value instead of a fixed number.
    const std::uint32_t before = data->m_PlayRecord.m_RankStartCount;
    RunLua("Online.OnlineBattleBegin('ranked')");
    EXPECT_EQ(data->m_PlayRecord.m_RankStartCount, before + 1);
    RunLua("Online.OnlineBattleBegin('player')");
    EXPECT_EQ(data->m_PlayRecord.m_RankStartCount, before + 1);
    // Written straight into the device's record: the script's answer of 12 shows that both use the
    // same data.
    data->m_Characters[4].m_ActionCount[0] = 12;
    EXPECT_EQ(RunLua("return Online.GetAvatarSelectCount(4)"), "12");
    // Statistics that never arrived offline are asked for and not received.
    EXPECT_EQ(RunLua("return Online.CheckUserStats(true)"), "false");
    // Leaves the shared client logged off, with the hook run so that the account follows, for
    // whichever test comes next.
    program.User().SetLoggedOn(false);
    renderer.CallHooks(Renderer::kHookFrameStart);
}

} // namespace
} // namespace application

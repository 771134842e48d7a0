/*
 * Runs short Lua chunks against the GameProgress script library and compares the text of their
 * results with what is expected. The fixture registers the library and resets the progress record,
 * and the chunks then read and write that one record, so the rows of a list build on each other
 * and their order matters. Where a script's answer proves too little, the tests look into the
 * record through its C++ accessors. The last test takes the record through a file: save, wait for
 * the storage by running frames, reset, load, wait again and apply.
 */
#include "app/scriptlib/GameProgressLibrary.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/core/Renderer.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/progress/GameProgress.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/scriptlib/TarnLibrary.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using Cases = std::vector<std::pair<const char*, const char*>>;

// The main state with the host's GameProgress and TARN libraries, over the
// program's progress record (back at its defaults) and contents storage in
// an empty user folder.
class GameProgressLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    GameProgressLibraryTest()
    {
        // The library is picked out of the host's own list by name and registered through its own
        // entry, so these tests go through the same registration function that the list offers. If
        // the name were missing from the list, nothing would be registered here and the chunks
        // would fail on a nil GameProgress.
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "GameProgress") library.m_Register(Main(), *m_Host);
        }
        TARN_Register(*m_Host, Main());
        CoinIndicator::GetInstance().SetAutoSave(true);
        // The record is a single instance for the whole process, so values written by an earlier
        // test would still be there without this reset.
        Progress().SetDefault();
    }

    static GameProgress& Progress() { return GameProgress::GetInstance(); }

    // Runs the chunks in the order given and keeps going after a mismatch, printing the chunk that
    // failed. State carries over from row to row, so moving or removing a row can change what
    // later rows should expect. A chunk that returns several values is compared by its first one,
    // which is why rows use select() to reach the others.
    void Expect(const Cases& cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }

    // Ends of frame until the storage is idle.
    static void RunFrames()
    {
        // The limit of 20 frames turns a storage that never gets idle into a failed expectation
        // instead of a hanging test. If the storage is idle at the start, no hook is called.
        for (int frame = 0; frame < 20 && ContentsStorage::GetInstance().IsBusy(); ++frame) {
            Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
        }
    }

    // As a member it is built before the constructor's body runs, so the temporary home is already
    // in place when the libraries are registered and the record is reset.
    tarn_test::ScopedTarnHome m_Home;
};

TEST_F(GameProgressLibraryTest, HostRegistersItRightAfterOwnerSettingWithItsSixtyFunctions)
{
    std::vector<std::string> names;
    for (const MainLuaLibrary& library : GetMainLuaLibraries()) names.emplace_back(library.m_Name);
    const auto found = std::find(names.begin(), names.end(), "GameProgress");
    // An assertion rather than an expectation, because the next lines dereference iterators next
    // to the found one.
    ASSERT_NE(found, names.end());
    // Pins the library's place in the list by checking both neighbours, so inserting another
    // library beside it needs a change here.
    EXPECT_EQ(*(found - 1), "OwnerSetting");
    EXPECT_EQ(*(found + 1), "Player");

    const char* const functions[] = {
        "GameProgressSetDefaultdata", "GalleryOpenVisual", "GalleryNewVisual", "CustomIconOpen", "CustomIconNew",
        "TrialMissionClear", "SetTrialMissionClear", "TrialMissionClearCount", "CustomizeColorNew",
        "SetCustomizeColorNew", "LocalUsedCharacter", "OnlineUsedCharacter", "IncrementLocalUsedCharacter",
        "SetStoryModeChapterState", "GetStoryModeChapterState", "GetTotalStoryModeOpenChapter", "IsPlayStoryMode",
        "SetSurvivalScore", "GetSurvivalScore", "SetScoreRanking", "GetScoreRanking", "SetTimeAttackRanking",
        "GetTimeAttackRanking", "TimeAttackCharBest", "TimeAttackCharNewRecord", "IsClearTimeAttack",
        "AddSuccessTargetAction", "DefaultSetting", "CustomIconLiberation", "LockAllInvitation",
        "UnlockAllInvitation", "LockStory", "UnlockStory", "UnlockCharGuestA", "UnlockCharGuestB",
        "UnlockCharGuestC", "UnlockCharGuestD", "UnlockCharGuestE", "UnlockTrial1", "UnlockTrial2",
        "TutorialModeClear", "CreateRoomCount", "AddCreateRoomCount", "CreateCustomizeColor", "GalleryArtCount",
        "CustomizeProfile", "UnlockInvitation", "CustomIconForCharaDefo", "CustomIconForTeamEmblem",
        "CustomIconForCharaEmblem", "CustomIconForItem", "InvitationOpenRate", "DataNowLoading",
        "OnlineDataUpdataCheck", "OnlineMatchGameCount", "CustomIconItemCount", "GetOnlineStoreCheckedMessage",
        "SetOnlineStoreCheckedMessage", "PlayTime", "DebugProcessTimeLog",
    };
    // Guards the list above against a name lost or added by mistake, since the loop below checks
    // just the names it is given.
    ASSERT_EQ(std::size(functions), 60u);
    for (const char* name : functions) {
        // Asking for the type makes a missing entry answer "nil" as plain text instead of raising
        // an error for calling it.
        EXPECT_EQ(RunLua(std::string("return type(GameProgress.") + name + ")"), "function") << name;
    }
    // The sixty listed names were all found above, so a count of 60 also shows that the table
    // holds nothing besides them.
    EXPECT_EQ(RunLua("local n = 0 for _ in pairs(GameProgress) do n = n + 1 end return n"), "60");
}

// A passed nil sets false or 0; a call without the argument only reads; ids
// outside a table read false or 0 and change nothing; no argument raises.
TEST_F(GameProgressLibraryTest, GetOrSetReadsWithoutItsArgumentAndSetsWithIt)
{
    // The rows depend on their order. The used count of character 3 goes to 7, is incremented to 8
    // and is cleared by nil, so the sum of the setting call and the read after it is 0. For the
    // room count nil means two things: AddCreateRoomCount(nil) adds one, taking 5 to 6, and adding
    // 3 gives 9, while CreateRoomCount(nil) sets 0. An id of the wrong type, such as 'x' or a
    // table, raises no error. A count of -1 comes back as 99999999.
    Expect({
        {"return GameProgress.GalleryOpenVisual(5, true)", "true"},
        {"return GameProgress.GalleryOpenVisual(5)", "true"},
        {"return GameProgress.GalleryOpenVisual(5, nil)", "false"},
        {"return GameProgress.GalleryOpenVisual(5)", "false"},
        {"return select('#', GameProgress.GalleryOpenVisual(5, true, 7, 8))", "1"},
        {"GameProgress.GalleryOpenVisual(1, true) return GameProgress.GalleryOpenVisual()", "true"},
        {"return GameProgress.GalleryOpenVisual('x', true) and GameProgress.GalleryOpenVisual(0)", "true"},
        {"return GameProgress.GalleryOpenVisual(134, true)", "false"},
        {"return GameProgress.GalleryOpenVisual(-1, true)", "false"},
        {"return GameProgress.LocalUsedCharacter(3, 7)", "7"},
        {"return GameProgress.IncrementLocalUsedCharacter(3)", "8"},
        {"return GameProgress.LocalUsedCharacter(3, nil) + GameProgress.LocalUsedCharacter(3)", "0"},
        {"return GameProgress.LocalUsedCharacter({}, 2)", "2"},
        {"return GameProgress.LocalUsedCharacter(38, 4)", "0"},
        {"return GameProgress.IncrementLocalUsedCharacter(-1)", "0"},
        {"return GameProgress.OnlineUsedCharacter(3, -1)", "99999999"},
        {"return GameProgress.OnlineUsedCharacter(3, nil)", "0"},
        {"return GameProgress.TrialMissionClear(4, 9, true)", "true"},
        {"return GameProgress.SetTrialMissionClear(4, 9)", "true"},
        {"return GameProgress.TrialMissionClearCount(4)", "1"},
        {"return GameProgress.TrialMissionClear(0, 10, true)", "false"},
        {"return GameProgress.SetCustomizeColorNew(2, 23, 29, false)", "false"},
        {"return GameProgress.CustomizeColorNew(2, 23, 29)", "false"},
        {"return GameProgress.CustomizeColorNew(2, 23, 28)", "true"},
        {"return GameProgress.CreateRoomCount(5)", "5"},
        {"return GameProgress.AddCreateRoomCount()", "5"},
        {"return GameProgress.AddCreateRoomCount(nil)", "6"},
        {"return GameProgress.AddCreateRoomCount(3)", "9"},
        {"return GameProgress.CreateRoomCount(nil)", "0"},
        {"return GameProgress.DataNowLoading(1)", "true"},
        {"return GameProgress.UnlockInvitation()", "false"},
        {"return GameProgress.TutorialModeClear(1, true)", "true"},
        {"return GameProgress.TutorialModeClear(2, true)", "false"},
        {"return GameProgress.CustomizeProfile(2, true)", "true"},
        {"return GameProgress.CreateCustomizeColor(37, true)", "true"},
        {"return GameProgress.TimeAttackCharNewRecord(6, true)", "true"},
    });
    // Reads the record directly, so that a function which merely echoes its argument would not
    // pass. The id 'x' was taken as 0, so entry 0 must now be set.
    EXPECT_TRUE(*Progress().FindGalleryOpen(0));
    EXPECT_TRUE(*Progress().FindTutorialClear(1));
    // The calls with ids 134 and -1 must not have spilled into the table; entry 132, near its end,
    // is still false.
    EXPECT_FALSE(*Progress().FindGalleryOpen(133 - 1));
}

TEST_F(GameProgressLibraryTest, IconsAnswerTheirGroupsAndTheirRules)
{
    // Ids that lead outside a table answer true here, even when false is passed, unlike the
    // gallery and the counters, which answer false or 0. Team emblem 0 is icon 115, so emblem 100
    // would be icon 215. Items run from 0 to 24, in line with the item count of 25, so item 25 is
    // outside. Liberation both opens icon 182 and marks it new again after the row before cleared
    // that mark. The last row writes false to icon 113 first, so the true it reads must come from
    // the rule on default icons.
    Expect({
        // Icon 215 is outside the table.
        {"return GameProgress.CustomIconForTeamEmblem(100, true)", "true"},
        {"return GameProgress.CustomIconForTeamEmblem(100, false)", "true"},
        {"return GameProgress.CustomIconForTeamEmblem(0)", "false"},
        {"return GameProgress.CustomIconForTeamEmblem(0, true) and GameProgress.CustomIconOpen(115)", "true"},
        // Character 30 has slot 33: default icon 110, emblem 158.
        {"return GameProgress.CustomIconForCharaDefo(30, true) and GameProgress.CustomIconOpen(110)", "true"},
        {"return GameProgress.CustomIconForCharaEmblem(30)", "false"},
        {"return GameProgress.CustomIconForCharaEmblem(38, false)", "true"},
        {"return GameProgress.CustomIconForCharaDefo(-1, false)", "true"},
        {"return GameProgress.CustomIconForItem(24)", "false"},
        {"return GameProgress.CustomIconForItem(25, false)", "true"},
        {"return GameProgress.CustomIconOpen(183)", "true"},
        {"return GameProgress.CustomIconNew(182, false)", "false"},
        {"GameProgress.CustomIconLiberation(182) return GameProgress.CustomIconOpen(182)", "true"},
        {"return GameProgress.CustomIconNew(182)", "true"},
        {"return GameProgress.CustomIconOpen()", "true"},
        {"return GameProgress.CustomIconItemCount()", "25"},
        {"return GameProgress.GalleryArtCount()", "113"},
        // Icon 113 opens with ten of the characters' default icons.
        {"for c = 0, 8 do GameProgress.CustomIconForCharaDefo(c, true) end return GameProgress.CustomIconOpen(113)",
         "false"},
        {"GameProgress.CustomIconOpen(113, false) GameProgress.CustomIconForCharaDefo(9, true) "
         "return GameProgress.CustomIconOpen(113)",
         "true"},
    });
}

TEST_F(GameProgressLibraryTest, RankingsAnswerDecimalStrings)
{
    // Places are counted from 1 when setting and from 0 when reading: the entry that
    // SetScoreRanking reports as 1 is read back with index 0. A character without a time has
    // 4294967295, the largest 32-bit value, so 3600 beats it and counts as a clear and a new
    // record. An empty time row inside the table answers -1 as its time, a row outside it 0.
    // Results arrive here as text, so the row with type() is the one that tells a string score
    // from a number.
    Expect({
        {"return string.format('%.0f', GameProgress.TimeAttackCharBest(3))", "4294967295"},
        {"return GameProgress.IsClearTimeAttack(3)", "false"},
        {"return select(2, GameProgress.GetTimeAttackRanking(0))", "-1"},
        {"return GameProgress.SetScoreRanking(1, 2, 3, 1000000)", "1"},
        {"return type(select(4, GameProgress.GetScoreRanking(0)))", "string"},
        {"return select(4, GameProgress.GetScoreRanking(0))", "1000000"},
        {"return select(3, GameProgress.GetScoreRanking(0))", "3"},
        {"return GameProgress.SetScoreRanking(1, 2, 3, 999999)", "-1"},
        {"return select('#', GameProgress.GetScoreRanking(10))", "4"},
        {"return select(4, GameProgress.GetScoreRanking(10))", "0"},
        {"return GameProgress.SetTimeAttackRanking(4, 3600)", "1"},
        {"return select(2, GameProgress.GetTimeAttackRanking(0))", "3600"},
        {"return GameProgress.GetTimeAttackRanking(0)", "4"},
        {"return GameProgress.TimeAttackCharBest(4)", "3600"},
        {"return GameProgress.IsClearTimeAttack(4) and GameProgress.TimeAttackCharNewRecord(4)", "true"},
        {"return select(2, GameProgress.GetTimeAttackRanking(-1))", "0"},
    });
}

TEST_F(GameProgressLibraryTest, CountsStoryTrialsAndInvitations)
{
    // The story rows use chapters 0 to 31, so chapter 32 reads 0, and 1 * 10 + 0 gives 10 for two
    // reads in one number. UnlockTrial1 treats characters differently: 22 gets one cleared
    // mission, number 1, while 0 gets nine with mission 0 left open. UnlockTrial2 then brings 22
    // to nine as well.
    Expect({
        {"return GameProgress.InvitationOpenRate()", "0"},
        {"GameProgress.UnlockAllInvitation() return GameProgress.InvitationOpenRate()", "100"},
        {"GameProgress.LockAllInvitation() return GameProgress.InvitationOpenRate()", "0"},
        {"GameProgress.UnlockStory() return select(2, GameProgress.GetTotalStoryModeOpenChapter())", "32"},
        {"GameProgress.SetStoryModeChapterState(3, 1) return GameProgress.GetTotalStoryModeOpenChapter()", "1"},
        {"return GameProgress.GetStoryModeChapterState(3) * 10 + GameProgress.GetStoryModeChapterState(32)", "10"},
        {"GameProgress.LockStory() return GameProgress.IsPlayStoryMode()", "false"},
        {"GameProgress.SetStoryModeChapterState(31, 2) return GameProgress.IsPlayStoryMode()", "true"},
        {"GameProgress.UnlockTrial1() return GameProgress.TrialMissionClearCount(22)", "1"},
        {"return GameProgress.TrialMissionClear(22, 1)", "true"},
        {"return GameProgress.TrialMissionClearCount(0)", "9"},
        {"return GameProgress.TrialMissionClear(0, 0)", "false"},
        {"GameProgress.UnlockTrial2() return GameProgress.TrialMissionClearCount(22)", "9"},
        {"GameProgress.SetSurvivalScore(5, 40) return GameProgress.GetSurvivalScore(5)", "40"},
        {"GameProgress.SetOnlineStoreCheckedMessage(6) return GameProgress.GetOnlineStoreCheckedMessage()", "6"},
        {"GameProgress.AddSuccessTargetAction(4) GameProgress.AddSuccessTargetAction()", "nil"},
        {"return GameProgress.OnlineDataUpdataCheck()", "false"},
        {"return GameProgress.OnlineMatchGameCount()", "0"},
        {"return select('#', GameProgress.DebugProcessTimeLog())", "0"},
        {"return type(GameProgress.PlayTime())", "number"},
    });
    // The script function returns nothing, so the total is read from the record. It is still 4,
    // which shows that the call without an argument added nothing.
    EXPECT_EQ(Progress().StatisticValue(GameProgress::kStatSuccessTargetAction), 4);
    // Sets an entry first, so that the false afterwards shows DefaultSetting really clearing the
    // record.
    EXPECT_EQ(RunLua("GameProgress.GalleryOpenVisual(5, true) GameProgress.DefaultSetting() "
                     "return GameProgress.GalleryOpenVisual(5)"),
              "false");
    // Invitations 1 to 28, 30 and 31 count, others not.
    *Progress().FindInvitation(29) = true;
    // One invitation is open now, but it is number 29, so the rate stays at 0.
    EXPECT_EQ(RunLua("return GameProgress.InvitationOpenRate()"), "0");
    *Progress().FindInvitation(31) = true;
    // Thirty invitations count, 28 plus two, so one of them is 3.33 percent and the script gets
    // the whole number 3.
    EXPECT_EQ(RunLua("return GameProgress.InvitationOpenRate()"), "3");
}

// Without a room the guest functions follow the usual rule of reading without an argument and
// setting with one. Guest C starts unlocked and guest A locked, so both defaults are covered
// before the room comes into play.
TEST_F(GameProgressLibraryTest, InAnOnlineRoomEveryGuestCountsAsUnlocked)
{
    tarn_test::FakeOnlineMatching matching;
    Expect({
        {"return GameProgress.UnlockCharGuestA()", "false"},
        {"return GameProgress.UnlockCharGuestC()", "true"},
        {"return GameProgress.UnlockCharGuestC(false)", "false"},
        {"return GameProgress.UnlockCharGuestB(nil)", "false"},
        {"return GameProgress.UnlockCharGuestE(1)", "true"},
    });
    // A member count above zero is what puts the fake layer in a room. From here the answer is
    // true whatever the flag holds or the call passes.
    matching.m_RoomMemberCount = 2;
    Expect({
        {"return GameProgress.UnlockCharGuestA()", "true"},
        {"return GameProgress.UnlockCharGuestD(false)", "true"},
    });
    // The room changes just the answer and not the stored flag. Guest A is still locked in the
    // record, and the false passed for guest D was stored although the call answered true.
    EXPECT_FALSE(Progress().GuestUnlock(GameProgress::kGuestA));
    EXPECT_FALSE(Progress().GuestUnlock(GameProgress::kGuestD)) << "the flag is set all the same";
}

// The scripts' save and load: the record goes to "TARN/progress.bin" and
// comes back after the defaults were written over it.
TEST_F(GameProgressLibraryTest, SaveAndLoadThroughTheMainLibraryRestoreTheRecord)
{
    // Touches differently shaped parts of the record: flags, counters, both rankings, the
    // three-index colour table, a guest and a story chapter. A new kind of saved value needs a
    // line here and one in the check below.
    const char* const set =
        "GameProgress.GalleryOpenVisual(9, true) GameProgress.LocalUsedCharacter(1, 41) "
        "GameProgress.SetScoreRanking(4, 5, 6, 2000000) GameProgress.SetTimeAttackRanking(7, 0) "
        "GameProgress.CustomizeColorNew(1, 2, 3, true) GameProgress.UnlockCharGuestA(true) "
        "GameProgress.SetStoryModeChapterState(12, 2) GameProgress.OnlineUsedCharacter(8, 5)";
    // The parts are joined with "and", so one value that was not restored is enough to give false.
    // The score is compared with the text '2000000' because the ranking answers strings, and in
    // Lua a number never equals a string.
    const char* const check =
        "return GameProgress.GalleryOpenVisual(9) and GameProgress.LocalUsedCharacter(1) == 41 and "
        "select(4, GameProgress.GetScoreRanking(0)) == '2000000' and GameProgress.TimeAttackCharNewRecord(7) and "
        "GameProgress.CustomizeColorNew(1, 2, 3) and GameProgress.UnlockCharGuestA() and "
        "GameProgress.GetStoryModeChapterState(12) == 2 and GameProgress.OnlineUsedCharacter(8) == 5";
    RunLua(set);
    ASSERT_EQ(RunLua(check), "true");
    // The call starts the save and the frames below carry it through, so the file may be looked at
    // only after RunFrames.
    RunLua("TARN.GameProgressSave()");
    RunFrames();
    // 0x13000 is 77,824 bytes. The buffer in memory has the same size and stays filled after the
    // write until the script clears it.
    EXPECT_EQ(std::filesystem::file_size(m_Home.GetPath() / "TARN" / "progress.bin"), 0x13000u);
    EXPECT_EQ(Progress().GetSaveBuffer().size(), 0x13000u);
    RunLua("TARN.GameProgressClearDataBuffer()");
    EXPECT_TRUE(Progress().GetSaveBuffer().empty());

    // Writes the defaults over the record, so that a true at the end can come only from the file
    // and not from values left in memory.
    RunLua("GameProgress.DefaultSetting()");
    ASSERT_EQ(RunLua(check), "false");
    RunLua("TARN.GameProgressLoad()");
    // The load is still pending right after the call; it becomes ready once frames have run.
    EXPECT_EQ(RunLua("return TARN.GameProgressIsReady()"), "false");
    RunFrames();
    EXPECT_EQ(RunLua("return TARN.GameProgressIsReady()"), "true");
    // Applying the loaded data is a step of its own, taken after the load reports ready.
    RunLua("TARN.SetGameProgressData()");
    EXPECT_EQ(RunLua(check), "true");
}

} // namespace
} // namespace application

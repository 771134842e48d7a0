/*
 * Exercises the progress record's stored form, from the key names and bit layout up to the
 * handling of files that cannot be read whole. A save goes from GameProgress through the contents
 * storage to a scrambled file, which the tests read back, unscramble and parse into a key map;
 * other tests go the opposite way and load a file built from an edited map. Requests stay pending
 * until FinishRequestNow, and a load changes the record only when SetData follows. The storage,
 * the auto-save switch and the replay index are shared instances, so tests put back what they
 * change.
 */
#include "app/progress/ProgressFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeGameProgressOnline.h"
#include "SaveTestSupport.h"
#include "app/input/KeyValueMap.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayIndexEntry.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/progress/GameProgress.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using save_test::Bytes;
constexpr std::uint32_t kNone = GameProgress::kNoTimeRecord;

// Keys hold signed words, so a mask with its top bit set must be compared as a negative number:
// 0x80000000 becomes -2147483648, with the bits unchanged.
std::int32_t Word(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }

// Matches plain text anywhere in a line and keeps the log's order, so a caller can check both how
// often a message came and its full wording.
std::vector<std::string> LinesWith(const save_test::CapturingLog& log, const std::string& fragment)
{
    std::vector<std::string> found;
    for (const std::string& line : log.GetLines()) {
        if (line.find(fragment) != std::string::npos) found.push_back(line);
    }
    return found;
}

// Records on a clock the test moves, saved to and loaded from
// "TARN/progress.bin" in an empty user folder through the program's
// contents storage.
class ProgressFileTest : public ::testing::Test {
protected:
    // The clock is a lambda that reads m_Now at each call, so a test moves time for both records
    // by changing that one field. Both records also share one online fake.
    ProgressFileTest()
    {
        CoinIndicator::GetInstance().SetAutoSave(true);
        for (GameProgress* p : {&m_Progress, &m_Loaded}) {
            p->SetClock([this] { return m_Now; });
            p->SetOnline(&m_Online);
        }
    }
    // Auto-save is switched off by one of the tests, and a failed ASSERT there would return before
    // it is switched on again. Resetting it here keeps the next test independent of that.
    ~ProgressFileTest() override { CoinIndicator::GetInstance().SetAutoSave(true); }

    std::filesystem::path FilePath() const { return m_Home.GetPath() / "TARN" / "progress.bin"; }

    // Saves the record and answers the stored file, unscrambled.
    Bytes SaveAndRead(GameProgress& progress)
    {
        progress.Save();
        // Save only places a request. Without finishing it here, the read below could find no file
        // or the previous one.
        ContentsStorage::GetInstance().FinishRequestNow();
        Bytes bytes = save_test::ReadFile(FilePath());
        SaveScrambler::GetProgramScrambler().Unscramble(bytes, GameProgress::kFileName);
        return bytes;
    }

    // Expects unscrambled bytes, as SaveAndRead gives them; the file as stored would not parse
    // into keys.
    static KeyValueMap Parse(const Bytes& bytes)
    {
        KeyValueMap map;
        KeyValueMap::LoadRecords(map, bytes.data(), bytes.size());
        return map;
    }

    KeyValueMap SaveAndParse(GameProgress& progress) { return Parse(SaveAndRead(progress)); }

    // Stores the keys as a progress file of its full size.
    void WriteFile(const KeyValueMap& map) const
    {
        // The length is set again after the records are written, so the file has all 77824 bytes
        // whatever length SaveRecords leaves. A file of another size would be turned away before
        // its keys were looked at.
        Bytes bytes(GameProgress::kFileSize, 0);
        KeyValueMap::SaveRecords(map, bytes);
        bytes.resize(GameProgress::kFileSize);
        SaveScrambler::GetProgramScrambler().Scramble(bytes);
        save_test::WriteFile(FilePath(), bytes);
    }

    // The three steps must stay in this order: request the read, let the storage complete it, then
    // parse the buffer into the record. Tests that need to interfere between the steps call them
    // one by one instead.
    static void Load(GameProgress& progress)
    {
        progress.Load();
        ContentsStorage::GetInstance().FinishRequestNow();
        progress.SetData();
    }

    // Makes the replay index `count` entries of a blank record; their
    // slots, front first.
    static std::vector<std::int32_t> MakeReplayIndex(int count)
    {
        // The index belongs to the shared ReplayFile, so entries from earlier use are cleared
        // before counting starts. The blank record is needed only while the entries are made and
        // is finalized afterwards; the index stays behind, and the caller has to clear it.
        ReplayFile& replay = ReplayFile::GetInstance();
        replay.ClearIndex();
        replay.AllocRecord();
        for (int i = 0; i < count; ++i) EXPECT_TRUE(replay.EntryReplayData(false, false));
        replay.FinalizeReplay();
        return IndexSlots();
    }
    static std::vector<std::int32_t> IndexSlots()
    {
        std::vector<std::int32_t> slots;
        for (const ReplayIndexEntry& entry : ReplayFile::GetInstance().GetIndex()) slots.push_back(entry.m_Slot);
        return slots;
    }

    // The keys that the replay index adds to the file.
    static std::size_t IndexKeyCount()
    {
        // Asks the index writer itself how many keys it produces, so the expected record total
        // follows the current index instead of a fixed number.
        KeyValueMap index;
        ReplayFile::GetInstance().SaveIndex(index);
        return index.GetSize();
    }

    // Members are destroyed in reverse order. The user folder therefore outlasts everything below
    // it, and the online fake and the clock value outlast the two records that refer to them.
    tarn_test::ScopedTarnHome m_Home;
    std::int64_t m_Now = 0;
    save_test::FakeGameProgressOnline m_Online;
    GameProgress m_Progress;
    GameProgress m_Loaded;
};

TEST_F(ProgressFileTest, FileHoldsSortedRecordsOfEveryFamilyAndAZeroTail)
{
    save_test::CapturingLog log;
    const Bytes bytes = SaveAndRead(m_Progress);
    ASSERT_EQ(bytes.size(), 0x13000u);
    // A record takes 24 bytes and the first empty name ends the list. The bound is 77824 / 24 =
    // 3242 whole records, which keeps the scan inside the buffer; the 16 bytes left over are
    // covered by the zero check on the tail.
    std::size_t count = 0;
    while (count < bytes.size() / 24 && !save_test::RecordName(bytes, count).empty()) ++count;
    EXPECT_EQ(count, 1690 + IndexKeyCount());
    // The strict comparison proves two things at once: names are in ascending order, and no name
    // is stored twice.
    for (std::size_t i = 1; i < count; ++i) {
        ASSERT_LT(save_test::RecordName(bytes, i - 1), save_test::RecordName(bytes, i)) << i;
    }
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(24 * count), bytes.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << "no end record is stored";
    // The ProgressBase line counts the 1690 keys as they are, 1690 * 24 = 40560 bytes. The
    // ProgressFile line reports one record more than is found in the file, which is why 1 is added
    // to both its count and its size.
    const auto lines = log.GetLines();
    const std::uint32_t records = static_cast<std::uint32_t>(count);
    EXPECT_THAT(lines, ::testing::Contains("SaveData: Save ProgressBase count=1690, size = 40560/40960B\n"));
    EXPECT_THAT(lines, ::testing::Contains("SaveData: Save ProgressFile count=" + std::to_string(records + 1) +
                                           ", size = " + std::to_string(24 * (records + 1)) + "/77824B\n"));

    // The defaults as keys; an empty time entry is saved as 99,999,999.
    const KeyValueMap map = Parse(bytes);
    // Flags fill a word from the top bit down. In GalleryOpen_3, which starts at item 96,
    // 0x001FC000 has bits 20 to 14 set, so items 107 to 113 are open by default. In GalleryOpen_4,
    // starting at 128, 0x14000000 has bits 28 and 26 set, giving items 131 and 133.
    const std::pair<const char*, std::int32_t> keys[] = {
        {"GalleryOpen_3", Word(0x001FC000)},    {"GalleryOpen_4", Word(0x14000000)},
        {"GalleryNew_4", Word(0xFC000000)},     {"CustomOpenIcon_2", Word(0xFFF80000)},
        {"CustomOpenIcon_3", 0},                {"CustomNewIcon_5", Word(0xFFFFFE00)},
        {"CustomMask_37_23", Word(0x000FFFFF)}, {"TimeAtkCharBest_0", -1},
        {"TimeRankScore_9", 99999999},          {"TimeRankAid_8", 27},
        {"ScoreRankAid_9_2", 34},               {"ScoreRankScore_0", 1000000},
        {"OnTopAID", 10},                       {"UnlockChar", 0},
        {"PlayTime", 0},                        {"GalleryInvitation_1", 0},
    };
    for (const auto& [name, value] : keys) {
        // Find is dereferenced on the next line, so a missing key has to stop the test here.
        ASSERT_TRUE(map.Contains(name)) << name;
        EXPECT_EQ(map.Find(name)->second, value) << name;
    }
}

TEST_F(ProgressFileTest, FlagGroupsPackTheirFirstFlagIntoTheHighestBit)
{
    // Each group gets its first, last or another telling flag, so that a reversed or shifted bit
    // order would change the expected word.
    GameProgress& p = m_Progress;
    *p.FindGalleryOpen(0) = true;
    *p.FindTrialClear(2, 0) = true;
    *p.FindTrialClear(2, 9) = true;
    p.GuestUnlock(GameProgress::kGuestA) = true;
    *p.FindTutorialClear(1) = true;
    *p.FindCustomizeProfile(0) = true;
    *p.FindChapterState(4) = 1;
    *p.FindChapterState(7) = 2;
    *p.FindTimeAttackNew(37) = true;
    *p.FindInvitation(46) = true;
    *p.FindCreateCustomize(4) = true;
    *p.FindColorNew(1, 2, 0) = true;
    const KeyValueMap map = SaveAndParse(p);
    // Full words count down from bit 31: time attack flag 37 is number 5 of word 1, so bit 26,
    // 0x04000000. Shorter groups sit at the low end: of ten trial flags, 0 takes bit 9 and 9 takes
    // bit 0, together 0x201. Chapters use a byte each, four to a word, so chapter 4 is the top
    // byte of StoryMode_1 and chapter 7 the lowest. The new colour flag adds bit 29 to a mask
    // whose low twenty bits are set by default.
    const std::pair<const char*, std::int32_t> keys[] = {
        {"GalleryOpen_0", Word(0x80000000)}, {"TrialClear_2", 0x201},       {"UnlockChar", 2},
        {"TutorialClear", 1},                {"CustomizeProfile", 4},       {"StoryMode_1", 0x01000002},
        {"TimeAtkCharNew_1", 0x04000000},    {"GalleryInvitation_1", 0x20000}, {"CreateCustomize_4", 1},
        {"CustomMask_1_2", 0x200FFFFF},
    };
    for (const auto& [name, value] : keys) EXPECT_EQ(map.Find(name)->second, value) << name;
}

TEST_F(ProgressFileTest, ALoadRestoresEveryFieldOfTheSave)
{
    GameProgress& p = m_Progress;
    *p.FindGalleryOpen(3) = true;
    *p.FindGalleryNew(133) = false;
    *p.FindIconOpen(180) = true;
    *p.FindIconNew(0) = false;
    *p.FindTrialClear(37, 5) = true;
    // Guest B is turned on and guest D off, both away from their defaults. Only the first survives
    // the file, so the loaded record shows D at its default again.
    p.GuestUnlock(GameProgress::kGuestB) = true;
    p.GuestUnlock(GameProgress::kGuestD) = false;
    *p.FindLocalUseCount(6) = 12;
    *p.FindColorNew(20, 23, 0) = true;
    p.AddStatistic(GameProgress::kStatMaxCancel, 77);
    p.AddStatistic(GameProgress::kStatSuccessTargetAction, 5);
    // Inserting a ranking time also sets the character's best time and raises its "new" flag; the
    // test sets neither for character 9 by hand, yet checks both after the load.
    p.InsertTimeRanking(9, 4321);
    p.InsertTimeRanking(11, 0); // best 0 saved as -1
    *p.FindTimeAttackBest(12) = 0;
    *p.FindSurvivalResult(13) = -4;
    *p.FindChapterState(31) = 2;
    p.InsertScoreRanking(30, 31, 37, 2500000);
    *p.FindTutorialClear(0) = true;
    p.CreatedRoomCount() = 8;
    *p.FindCreateCustomize(37) = true;
    *p.FindCustomizeProfile(2) = true;
    *p.FindInvitation(30) = true;
    // The value needs 32 bits, so it is saved as a high word of 0 and a low word that is negative
    // when signed. Joining the halves with sign extension would give a wrong total, which the
    // check on the loaded points would catch.
    p.SetCharacterOnlinePoints(5, 0x80000001ll);
    *p.FindOnlineCount(5, 9) = 99999999;
    p.StoreMessageMark() = 3;
    // No level is set here, only points, yet the record shows level 98 after the update. The
    // points of character 5 repeat the value set above, so the update agrees with it.
    OnlineAccountData data;
    data.m_PlayRecord.m_Points = 48510000;
    data.m_PlayRecord.m_RankClass = 12;
    data.m_PlayRecord.m_PlayWins = 21;
    data.m_PlayRecord.m_PlayEndCount = 30;
    data.m_Characters[5].m_Point = 0x80000001ll;
    m_Online.m_Record = data;
    ASSERT_TRUE(p.UpdateOnlineRecord());
    // The second record uses the same fake. With its account data gone, matching online values in
    // the loaded record must have come from the file.
    m_Online.m_Record.reset();
    p.SetSavedPlayTime(500);
    // Play time is the saved 500 seconds plus what the clock has run since: 3000 milliseconds make
    // 3 seconds, so 503 is stored and later read back.
    m_Now += 3000;
    const std::vector<std::int32_t> slots = MakeReplayIndex(3);

    const Bytes saved = SaveAndRead(p);
    // Emptied after the save, so that the slots found after the load can only have been restored
    // from the file.
    ReplayFile::GetInstance().ClearIndex();
    const KeyValueMap map = Parse(saved);
    EXPECT_EQ(map.Find("OnCharPoint_5_1")->second, 0);
    EXPECT_EQ(map.Find("OnCharPoint_5_2")->second, Word(0x80000001));
    EXPECT_EQ(map.Find("TimeAtkCharBest_12")->second, -1);

    GameProgress& q = m_Loaded;
    Load(q);
    EXPECT_TRUE(*q.FindGalleryOpen(3));
    EXPECT_FALSE(*q.FindGalleryNew(133));
    EXPECT_TRUE(*q.FindIconOpen(180));
    EXPECT_FALSE(*q.FindIconNew(0));
    EXPECT_TRUE(*q.FindTrialClear(37, 5));
    EXPECT_TRUE(q.GuestUnlock(GameProgress::kGuestB));
    EXPECT_TRUE(q.GuestUnlock(GameProgress::kGuestD)) << "flags C, D and E are not stored";
    EXPECT_EQ(*q.FindLocalUseCount(6), 12);
    EXPECT_TRUE(*q.FindColorNew(20, 23, 0));
    EXPECT_EQ(q.StatisticValue(GameProgress::kStatMaxCancel), 77);
    EXPECT_EQ(q.StatisticValue(GameProgress::kStatSuccessTargetAction), 5);
    EXPECT_EQ(*q.FindTimeAttackBest(9), 4321u);
    EXPECT_EQ(*q.FindTimeAttackBest(11), kNone);
    EXPECT_EQ(*q.FindTimeAttackBest(12), kNone) << "a best of 0 comes back as no record";
    EXPECT_TRUE(*q.FindTimeAttackNew(9));
    EXPECT_EQ(*q.FindSurvivalResult(13), -4);
    EXPECT_EQ(*q.FindChapterState(31), 2);
    // 2,500,000 beats the default top score of 1,000,000, so the new entry takes first place.
    EXPECT_EQ(*q.FindScoreEntry(0), (GameProgress::ScoreEntry{{30, 31, 37}, 2500000}));
    EXPECT_EQ(*q.FindTimeEntry(0), (GameProgress::TimeEntry{11, 0}));
    EXPECT_EQ(*q.FindTimeEntry(1), (GameProgress::TimeEntry{9, 4321}));
    EXPECT_EQ(*q.FindTimeEntry(9), (GameProgress::TimeEntry{21, 99999999}));
    EXPECT_TRUE(*q.FindTutorialClear(0));
    EXPECT_EQ(q.CreatedRoomCount(), 8);
    EXPECT_TRUE(*q.FindCreateCustomize(37));
    EXPECT_TRUE(*q.FindCustomizeProfile(2));
    EXPECT_TRUE(*q.FindInvitation(30));
    EXPECT_EQ(q.FindCharacterOnline(5)->m_Points, 0x80000001ll);
    EXPECT_EQ(*q.FindOnlineCount(5, 9), 99999999);
    EXPECT_EQ(q.StoreMessageMark(), 3);
    EXPECT_EQ(q.GetOnlineRecord(), p.GetOnlineRecord());
    EXPECT_EQ(q.GetOnlineRecord().m_Level, 98);
    EXPECT_EQ(q.GetOnlineRecord().m_PlayEndCount, 30);
    EXPECT_EQ(q.GetPlayTime(), 503u);
    EXPECT_EQ(q.GetLoadBuffer(), nullptr);
    // The replay index comes back with the progress, in its order.
    EXPECT_EQ(IndexSlots(), slots);
    // New entries go to the front of the index, so the three made in turn as 0, 1 and 2 are listed
    // backwards.
    EXPECT_THAT(slots, ::testing::ElementsAre(2, 1, 0));
    // Nothing is lost: the loaded record saves the same file.
    EXPECT_EQ(SaveAndRead(q), saved);
    // The index is shared and would otherwise carry three entries into the next test.
    ReplayFile::GetInstance().ClearIndex();
}

// Missing keys and values outside their rules, one file each.
TEST_F(ProgressFileTest, FileValuesAreReadWithinTheirRules)
{
    // All chapters are set to 2 so that a chapter read from a missing key, which comes back as 0,
    // stands out from those that were read.
    for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) *m_Progress.FindChapterState(chapter) = 2;
    *m_Progress.FindCreateCustomize(1) = true;
    const KeyValueMap saved = SaveAndParse(m_Progress);

    KeyValueMap map = saved;
    // The map is rebuilt from the saved entries without two of them, so those keys are truly
    // absent and not merely zero.
    map.Free();
    for (const auto& [name, value] : saved.GetEntries()) {
        if (name != "StoryMode_3" && name != "TimeAtkCharBest_4") map.At(name) = value;
    }
    // Each value breaks a different rule. The guest word has its two stored bits clear and all
    // others set, so reading more than those two would unlock guest A. The count of -1 comes back
    // as 99999999, character 99 is replaced by 1 in its place, and character -3 becomes 0.
    map.At("CreateCustomize_1") = 2;
    map.At("UnlockChar") = Word(0xFFFFFFFC);
    map.At("OnCharCount_1_0") = -1;
    map.At("ScoreRankScore_0") = -5;
    map.At("ScoreRankAid_0_1") = 99;
    map.At("TimeRankAid_3") = -3;
    for (int w = 0; w < 5; ++w) map.At("GalleryOpen_" + std::to_string(w)) = 0;
    WriteFile(map);

    GameProgress& q = m_Loaded;
    *q.FindTimeAttackBest(4) = 100;
    Load(q);
    // StoryMode_3 holds four chapters, 3 * 4 = 12 up to 15, so exactly those are 0 when the key is
    // missing.
    for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) {
        EXPECT_EQ(*q.FindChapterState(chapter), chapter >= 12 && chapter <= 15 ? 0 : 2) << chapter;
    }
    // The record held 100 before the load; a missing key resets the best time and does not leave
    // the old one.
    EXPECT_EQ(*q.FindTimeAttackBest(4), kNone);
    EXPECT_FALSE(*q.FindCreateCustomize(1)) << "only 1 sets the flag";
    EXPECT_FALSE(q.GuestUnlock(GameProgress::kGuestA)) << "higher bits are not read";
    EXPECT_EQ(*q.FindOnlineCount(1, 0), 99999999);
    EXPECT_EQ(*q.FindScoreEntry(0), (GameProgress::ScoreEntry{{0, 1, 2}, 0})) << "-5 ranks as 0";
    EXPECT_EQ(q.FindTimeEntry(3)->m_Character, 0);
    for (int item = 0; item < GameProgress::kGalleryCount; ++item) {
        // These are the items that are open by default. They open again even though the file's
        // five gallery words are all zero.
        const bool forced = (item >= 107 && item <= 113) || item == 131 || item == 133;
        EXPECT_EQ(*q.FindGalleryOpen(item), forced) << item;
    }
}

// Once the user statistics have arrived they own the online counts and
// points; the rank word, the store mark and the other character counts are
// read all the same.
TEST_F(ProgressFileTest, OnlineKeysAreSkippedOnceTheStatisticsArrived)
{
    KeyValueMap map = SaveAndParse(m_Progress);
    map.At("OnRank") = 4;
    map.At("OnLevel") = 7;
    map.At("OnPoint_2") = 70000;
    map.At("OnRankWin") = 3;
    map.At("OnPlayEndCount") = 6;
    map.At("OnCharPoint_2_2") = 500;
    map.At("OnCharCount_2_0") = 11;
    map.At("OnCharCount_2_1") = 12;
    map.At("OnlineStoreMessage") = 9;
    WriteFile(map);

    // The same file is loaded twice into a new record, first without and then with the statistics.
    // The count preset to 40 shows that a skipped key leaves the old value, whereas a key that is
    // read replaces it with 12.
    for (const bool received : {false, true}) {
        SCOPED_TRACE(received);
        GameProgress q;
        q.SetOnline(&m_Online);
        *q.FindOnlineCount(2, 1) = 40;
        // The flag has to be set before Load, since it decides which keys are taken, and is
        // cleared afterwards because the fake is shared by both rounds.
        m_Online.m_FlgStatisticsReceived = received;
        Load(q);
        m_Online.m_FlgStatisticsReceived = false;
        const GameProgress::OnlineRecord& online = q.GetOnlineRecord();
        EXPECT_EQ(online.m_RankWord, 4);
        EXPECT_EQ(q.StoreMessageMark(), 9);
        EXPECT_EQ(*q.FindOnlineCount(2, 0), 11);
        EXPECT_EQ(online.m_Level, received ? 0 : 7);
        EXPECT_EQ(online.m_Points, received ? 0 : 70000);
        EXPECT_EQ(online.m_RankWins, received ? 0 : 3);
        EXPECT_EQ(online.m_PlayEndCount, received ? 0 : 6);
        EXPECT_EQ(q.FindCharacterOnline(2)->m_Points, received ? 0 : 500);
        EXPECT_EQ(*q.FindOnlineCount(2, 1), received ? 40 : 12);
    }
}

// Only the record's own accepted load, finished with success, is parsed: any
// other buffer is zeros and would read as a record without keys.
TEST_F(ProgressFileTest, ALoadThatReadNothingLeavesTheRecordAsItWas)
{
    WriteFile(SaveAndParse(m_Progress));
    const std::vector<std::int32_t> slots = MakeReplayIndex(2);
    // Four ways for a load to bring nothing: auto-save is off, the storage is busy with another
    // request, the file has 100 bytes, or there is no file.
    enum class Kind { kAutoSaveOff, kRefused, kWrongSize, kMissing };
    for (const Kind kind : {Kind::kAutoSaveOff, Kind::kRefused, Kind::kWrongSize, Kind::kMissing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The presets differ from what the file holds, so parsing either the file or a buffer of
        // zeros would show in the checks below.
        GameProgress q;
        *q.FindGalleryOpen(5) = true;
        *q.FindIconOpen(3) = false;
        *q.FindLocalUseCount(0) = 9;
        CoinIndicator::GetInstance().SetAutoSave(kind != Kind::kAutoSaveOff);
        if (kind == Kind::kWrongSize) save_test::WriteFile(FilePath(), Bytes(100, 1));
        if (kind == Kind::kMissing) std::filesystem::remove(FilePath());
        // The storage writes into this buffer while it finishes the request, so it has to live
        // until FinishRequestNow has returned.
        Bytes other(16, 0);
        if (kind == Kind::kRefused) {
            // This load occupies the storage first, so the record's own request is refused. The
            // storage then finishes a load that succeeds but is not the record's, and SetData must
            // not take it for its own.
            ASSERT_TRUE(ContentsStorage::GetInstance().RequestLoad("\\other.bin", other.data(), 16));
        }
        q.Load();
        ContentsStorage::GetInstance().FinishRequestNow();
        q.SetData();
        EXPECT_TRUE(*q.FindGalleryOpen(5));
        EXPECT_FALSE(*q.FindIconOpen(3));
        EXPECT_TRUE(*q.FindIconOpen(0));
        EXPECT_EQ(*q.FindLocalUseCount(0), 9);
        EXPECT_EQ(q.GetLoadBuffer(), nullptr);
        EXPECT_EQ(IndexSlots(), slots) << "the replay index stays as it was";
        // Auto-save comes back on before the file is written again; the next kind needs a good
        // file to start from, as the last two kinds spoil or remove it.
        CoinIndicator::GetInstance().SetAutoSave(true);
        WriteFile(SaveAndParse(m_Progress));
    }

    // The same record parses its own load.
    GameProgress q;
    *q.FindGalleryOpen(5) = true;
    Load(q);
    // The counterpart to the cases above: with an accepted load, the preset flag is overwritten by
    // the file.
    EXPECT_FALSE(*q.FindGalleryOpen(5));
    ReplayFile::GetInstance().ClearIndex();
}

// A file that was not read whole is kept aside as "progress.bin.damaged"
// with one line, the record starts from its defaults, and the next save
// writes a new file without touching the copy: the player's data is never
// replaced by defaults with nothing kept.
TEST_F(ProgressFileTest, ADamagedFileIsKeptAsideOnceAndTheDefaultsAreUsed)
{
    *m_Progress.FindGalleryOpen(5) = true;
    *m_Progress.FindLocalUseCount(0) = 9;
    // Gallery item 5 and a use count of 9 differ from the defaults, so any value taken over from a
    // damaged file can be recognised.
    const Bytes good = SaveAndRead(m_Progress);
    Bytes stored = good;
    SaveScrambler::GetProgramScrambler().Scramble(stored);

    // A fixed seed gives the same bytes on each run with the same C library.
    std::srand(82);
    Bytes random(GameProgress::kFileSize);
    for (std::uint8_t& byte : random) byte = static_cast<std::uint8_t>(std::rand());
    // A record whose name runs into its value: its NUL and padding filled.
    Bytes cut = good;
    // The name takes the first 20 bytes of a record and the value the last 4. Filling bytes 10 to
    // 19 of record 3, offsets 82 to 91, leaves no NUL before the value at 92.
    std::fill(cut.begin() + 24 * 3 + 10, cut.begin() + 24 * 3 + 20, static_cast<std::uint8_t>('x'));
    SaveScrambler::GetProgramScrambler().Scramble(cut);
    // One byte of the stored file flipped: the padding of the first name.
    Bytes flipped = stored;
    // Offset 19 is the last name byte of record 0, so after unscrambling a non-zero byte stands
    // behind the name's end.
    flipped[19] ^= 0xFF;
    // A file cut short: the storage cannot read it whole.
    const Bytes shorter(stored.begin(), stored.begin() + 24 * 100 + 7);
    // The last column tells whether the bytes were read at all. A file of the right size is read,
    // found faulty and answered with defaults; the short one never reaches the record, which keeps
    // what it had.
    const struct {
        const char* m_What;
        Bytes m_File;
        const char* m_Fault;
        bool m_FlgDefaults;
    } cases[] = {
        {"random records of the right size", random, "in record 0", true},
        {"a cut record", cut, "a name without its terminator in record 3", true},
        {"a flipped byte", flipped, "bytes after the name in record 0", true},
        {"a file cut short", shorter, "not a file of 77824 bytes", false},
    };
    const std::filesystem::path damaged = FilePath().string() + ".damaged";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_What);
        std::filesystem::remove(damaged);
        save_test::WriteFile(FilePath(), c.m_File);
        GameProgress q;
        *q.FindGalleryOpen(7) = true;
        save_test::CapturingLog log;
        Load(q);
        // The second load must not report the damage again or disturb the kept copy; one line is
        // expected for both.
        Load(q);
        const std::vector<std::string> lines = LinesWith(log, "> GameProgress: TARN/progress.bin is damaged (");
        ASSERT_EQ(lines.size(), 1u) << log.GetText();
        EXPECT_NE(lines[0].find(c.m_Fault), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.m_FlgDefaults ? "; kept as TARN/progress.bin.damaged, default progress used\n"
                                                : "; kept as TARN/progress.bin.damaged, the progress so far kept\n"),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(save_test::ReadFile(damaged), c.m_File);
        // The defaults, or what the record held when nothing was read.
        EXPECT_EQ(*q.FindGalleryOpen(7), !c.m_FlgDefaults);
        // In the cut and flipped files most records are intact, including those with item 5 and
        // the count of 9. Neither may show up, since one bad record rejects the whole file.
        EXPECT_FALSE(*q.FindGalleryOpen(5));
        EXPECT_EQ(*q.FindLocalUseCount(0), 0);

        SaveAndRead(q);
        EXPECT_EQ(save_test::ReadFile(damaged), c.m_File) << "the save leaves the kept copy alone";
        log.Clear();
        Load(q);
        EXPECT_TRUE(LinesWith(log, "is damaged").empty()) << "the saved file reads whole";
    }

    // No copy can be kept (a folder stands in its place): the damaged file
    // is never saved over.
    std::filesystem::remove(damaged);
    // A folder that contains something cannot be replaced by a renamed file, so keeping the copy
    // is bound to fail.
    std::filesystem::create_directories(damaged / "in the way");
    save_test::WriteFile(FilePath(), random);
    GameProgress q;
    save_test::CapturingLog log;
    Load(q);
    EXPECT_EQ(LinesWith(log, "and could not be kept; default progress used, and it is not saved over").size(), 1u)
        << log.GetText();
    // The record now holds defaults while the only copy of the old data is the damaged file
    // itself, so this save must leave the file byte for byte as it was.
    q.Save();
    ContentsStorage::GetInstance().FinishRequestNow();
    EXPECT_EQ(save_test::ReadFile(FilePath()), random);
    std::filesystem::remove_all(damaged);
}

} // namespace
} // namespace application

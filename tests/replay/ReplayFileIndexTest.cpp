/*
 * Drives the replay store's index: which slot a new entry takes, what a deletion removes, and how
 * the index passes through the progress records and back. The store is a singleton, so the fixture
 * gives each test an empty one. Entries are addressed by position, the latest entered first, while
 * the slot number names the file. Deleting by position leaves the entry's slot behind as the
 * current slot, which the next entry may keep. Uploads stand in the same index with slot -1. The
 * last tests follow a record to the upload form, a download and a round reset.
 */
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReplayTestSupport.h"
#include "app/input/KeyValueMap.h"
#include "app/replay/ReplayDownloadSource.h"
#include "app/replay/ReplayFile.h"
#include "middleware/client/ClientUser.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

class ReplayFileIndexTest : public ::testing::Test {
protected:
    static ReplayFile& Store() { return ReplayFile::GetInstance(); }

    // An entry for a record of avatars first..first+5, saved at time.
    static bool Enter(std::int32_t first, std::uint64_t time, bool keepSlot = false, bool upload = false)
    {
        Store().AllocRecord();
        // i / 3 is the side and i % 3 the member, so avatar first + 4 goes to side 1, member 1.
        for (int i = 0; i < 6; ++i) Store().GetRecord()->SetTeamEntry(i / 3, i % 3, {first + i, 0, {}, 0});
        Store().GetRecord()->SetPlayerName(0, "Host");
        Store().SetSaveTime(time);
        return Store().EntryReplayData(keepSlot, upload);
    }

    // Void because ASSERT_TRUE returns from the function it stands in. A failure therefore ends
    // this helper alone, and the calling test goes on.
    static void EnterLocal(int count)
    {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(Enter(i, replay_test::kNovember2023 + static_cast<unsigned>(i)));
    }

    static std::vector<int> Slots()
    {
        std::vector<int> slots;
        for (const ReplayIndexEntry& entry : Store().GetIndex()) slots.push_back(entry.m_Slot);
        return slots;
    }

    replay_test::ScopedEmptyStore m_Store;
    replay_test::ScopedUtc m_Utc;
};

TEST_F(ReplayFileIndexTest, NewEntriesGoToTheFrontWithTheLowestFreeSlot)
{
    EnterLocal(49);
    EXPECT_EQ(Slots().front(), 48);
    EXPECT_EQ(Slots().back(), 0);
    // Save time 1 lies centuries before the others, yet the entry goes to the front: the order is
    // that of entering, not of time.
    ASSERT_TRUE(Enter(100, 1));
    EXPECT_EQ(Slots().front(), 49);

    // Slot 3 is the fourth oldest entry: position 50 - 4.
    Store().DeleteEntry(46);
    EXPECT_EQ(Store().GetCurrentSlot(), 3);
    ASSERT_EQ(Store().GetIndex().size(), 49u);
    // Of the slots 0 to 49 only 3 is free now, so the new entry fills the gap.
    ASSERT_TRUE(Enter(200, 2));
    EXPECT_EQ(Slots().front(), 3);

    const ReplayIndexEntry& front = Store().GetIndex().front();
    EXPECT_EQ(front.m_AvatarIDs, (std::array<std::int32_t, 6>{200, 201, 202, 203, 204, 205}));
    EXPECT_EQ(front.m_PlayerNames[0], "Host");
    EXPECT_EQ(front.m_Version, 1);
    EXPECT_EQ(front.m_SaveTime, 2u);
}

TEST_F(ReplayFileIndexTest, AFullIndexRefusesALocalEntryButTakesAnUpload)
{
    EnterLocal(50);
    // The limit of 50 holds for local entries, with or without a kept slot. An upload needs no
    // slot and becomes entry 51.
    EXPECT_FALSE(Enter(100, 1, true, false));
    EXPECT_FALSE(Enter(100, 1, false, false));
    EXPECT_EQ(Store().GetIndex().size(), 50u);
    EXPECT_TRUE(Enter(100, 1, false, true));
    EXPECT_EQ(Store().GetIndex().size(), 51u);
    EXPECT_EQ(Slots().front(), -1);
}

TEST_F(ReplayFileIndexTest, DeletionsTouchOnlyExistingPositions)
{
    EnterLocal(3);
    // Three entries have the positions 0 to 2. 3 is just past the end, and -2 must not be taken
    // for -1, which selects an upload.
    for (const int position : {3, 50, -2}) {
        Store().DeleteEntry(position);
        EXPECT_EQ(Slots(), (std::vector<int>{2, 1, 0})) << position;
    }
    // No upload entry: only the current slot changes.
    Store().DeleteEntry(-1);
    EXPECT_EQ(Store().GetCurrentSlot(), -1);
    EXPECT_EQ(Slots(), (std::vector<int>{2, 1, 0}));

    ASSERT_TRUE(Enter(9, 1, false, true));
    ASSERT_TRUE(Enter(9, 2, false, true));
    EXPECT_EQ(Slots(), (std::vector<int>{-1, -1, 2, 1, 0}));
    Store().DeleteEntry(-1);
    EXPECT_EQ(Slots(), (std::vector<int>{-1, 2, 1, 0})) << "one upload entry at a time";

    Store().ClearIndex();
    EnterLocal(1);
    Store().DeleteEntry(0);
    EXPECT_TRUE(Store().GetIndex().empty());
    EXPECT_EQ(Store().GetCurrentSlot(), 0);
}

TEST_F(ReplayFileIndexTest, AKeptSlotIsReusedOnlyWhenItIsLocalAndFree)
{
    EnterLocal(6); // slots 5, 4, 3, 2, 1, 0
    // Position 3 holds slot 2 here. The slot stays behind as the current slot, which is what
    // keepSlot asks for.
    Store().DeleteEntry(3);
    ASSERT_EQ(Store().GetCurrentSlot(), 2);
    ASSERT_TRUE(Enter(0, 1, true));
    EXPECT_EQ(Slots(), (std::vector<int>{2, 5, 4, 3, 1, 0})) << "the deleted entry's slot";

    Store().DeleteEntry(4); // slot 1
    ASSERT_TRUE(Enter(0, 2)); // takes slot 1 again
    ASSERT_EQ(Store().GetCurrentSlot(), 1);
    // The entry just made holds the current slot 1, and 0 to 5 are all in use, so this one gets 6.
    ASSERT_TRUE(Enter(0, 3, true));
    EXPECT_EQ(Slots(), (std::vector<int>{6, 1, 2, 5, 4, 3, 0})) << "slot 1 is in use: the lowest free one";

    Store().DeleteEntry(-1);
    ASSERT_TRUE(Enter(0, 4, true));
    EXPECT_EQ(Slots().front(), 7) << "no local file kept: the lowest free slot, not an upload";
}

TEST_F(ReplayFileIndexTest, WithoutARecordNothingIsEntered)
{
    // Calls the store directly, since Enter would allocate the record whose absence is tested.
    EXPECT_FALSE(Store().EntryReplayData(false, false));
    EXPECT_FALSE(Store().EntryReplayData(false, true));
    EXPECT_TRUE(Store().GetIndex().empty());
}

TEST_F(ReplayFileIndexTest, TheIndexMakesARoundTripThroughTheProgressRecords)
{
    ASSERT_TRUE(Enter(10, replay_test::kNovember2023));
    ASSERT_TRUE(Enter(20, 0x0000000100000002ull));
    ASSERT_TRUE(Enter(30, 0xFFFFFFFF80000000ull - 1, false, true)); // an upload: never saved
    ASSERT_TRUE(Enter(0, replay_test::kNovember2023 + 600'000'000)); // one minute later

    KeyValueMap progress;
    Store().SaveIndex(progress);
    // Ten keys per local entry: the slot, the version, two halves of the save time and six
    // avatars.
    EXPECT_EQ(progress.GetSize(), 3u * 10u);
    // Positions are numbered without a gap for the upload, which stands second in the index: R01
    // is the third entry, that of avatar 20.
    EXPECT_EQ(progress.Find("R00")->second, 2);
    EXPECT_EQ(progress.Find("R01")->second, 1);
    EXPECT_EQ(progress.Find("R02")->second, 0);
    EXPECT_FALSE(progress.Contains("R03"));
    EXPECT_EQ(progress.Find("R02_VER")->second, 1);
    // The 64-bit save time is split into halves: 0x0000000100000002 becomes TH 1 and TL 2.
    EXPECT_EQ(progress.Find("R01_TH")->second, 1);
    EXPECT_EQ(progress.Find("R01_TL")->second, 2);
    EXPECT_EQ(progress.Find("R02_TH")->second, 0x01DA1747);
    // This low half has its top bit set and is stored as a negative number. Loading must widen it
    // as unsigned, or its sign bits would spoil the high half.
    EXPECT_EQ(progress.Find("R02_TL")->second, static_cast<std::int32_t>(0xC66D0000u));
    EXPECT_EQ(progress.Find("R02Av00")->second, 10);
    // The digits after Av are side and member: 12 is side 1, member 2, the sixth avatar, 10 + 5.
    EXPECT_EQ(progress.Find("R02Av12")->second, 15);

    // Through the progress file's bytes, as the progress reader gives them.
    std::vector<std::uint8_t> file(progress.GetSize() * KeyValueMap::kRecordSize, 0);
    KeyValueMap::SaveRecords(progress, file);
    KeyValueMap read;
    ASSERT_EQ(KeyValueMap::LoadRecords(read, file.data(), file.size()), KeyValueMap::LoadStatus::kOk);

    // Taken before LoadIndex replaces the entries. It still holds the upload at position 1, which
    // the loop skips: loaded 0, 1, 2 match saved 0, 2, 3.
    const auto saved = Store().GetIndex();
    Store().LoadIndex(read);
    ASSERT_EQ(Slots(), (std::vector<int>{2, 1, 0}));
    for (std::size_t i = 0; i < 3; ++i) {
        const ReplayIndexEntry& entry = Store().GetIndex()[i];
        const ReplayIndexEntry& before = saved[i == 0 ? 0 : i + 1];
        EXPECT_EQ(entry.m_SaveTime, before.m_SaveTime) << i;
        EXPECT_EQ(entry.m_AvatarIDs, before.m_AvatarIDs) << i;
        EXPECT_EQ(entry.m_PlayerNames, (std::array<std::string, 2>{})) << "names are not saved";
        EXPECT_EQ(entry.m_Version, 1);
    }
    // No key holds the date, so loading works it out from the save time. 600,000,000 ticks of 100
    // ns are 60 seconds, hence 22:14 against 22:13.
    EXPECT_EQ(Store().GetIndex()[0].m_Date, (LocalDate{2023, 11, 14, 22, 14}));
    EXPECT_EQ(Store().GetIndex()[2].m_Date, (LocalDate{2023, 11, 14, 22, 13}));
}

TEST_F(ReplayFileIndexTest, LoadingKeepsEachLocalSlotOnceInPositionOrder)
{
    KeyValueMap progress;
    // The digits are hexadecimal: R31 is position 49, the last, and R32 is position 50 and left
    // out although slot 8 is free. R00 drops out because 77 is not below 50, R02 as an upload, R03
    // because R01 already has slot 5. The missing R04 does not end the reading.
    const std::pair<const char*, std::int32_t> keys[] = {
        {"R00", 77}, {"R01", 5}, {"R02", -1}, {"R03", 5}, {"R05", 7}, {"R31", 49}, {"R32", 8},
    };
    for (const auto& [key, slot] : keys) {
        progress.At(key) = slot;
        progress.At(std::string(key) + "_TL") = 1000;
    }
    progress.At("R05_VER") = 1;
    // Side 1, member 1 is avatar 1 * 3 + 1 = 4 of the six.
    progress.At("R05Av11") = 37;
    Store().LoadIndex(progress);
    EXPECT_EQ(Slots(), (std::vector<int>{5, 7, 49}));
    const ReplayIndexEntry& entry = Store().GetIndex()[1];
    EXPECT_EQ(entry.m_Version, 1);
    EXPECT_EQ(entry.m_AvatarIDs, (std::array<std::int32_t, 6>{0, 0, 0, 0, 37, 0})) << "missing keys read 0";
    EXPECT_EQ(Store().GetIndex()[0].m_Version, 0);
    EXPECT_EQ(entry.m_SaveTime, 1000u);
    // 1000 ticks are a tenth of a millisecond after the start of 1601, where the count begins.
    EXPECT_EQ(entry.m_Date, (LocalDate{1601, 1, 1, 0, 0}));
}

TEST_F(ReplayFileIndexTest, SaveTimesAreTheServiceClockWhenZeroAndFoundByExistReplayFile)
{
    // Two clock readings bracket the value. Both are whole seconds, so the upper bound asks for a
    // save time without a fraction. The added constant is the span from 1601 to 1970 in 100 ns
    // ticks.
    const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    ReplayIndexEntry entry;
    ReplayFile::FillSaveTime(0, entry);
    const std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_GE(entry.m_SaveTime, before * 10'000'000 + 116'444'736'000'000'000ull);
    EXPECT_LE(entry.m_SaveTime, after * 10'000'000 + 116'444'736'000'000'000ull);
    EXPECT_GE(entry.m_Date.m_Year, 2024);

    // entry still carries the date of the call before, so zeros show that it is overwritten.
    ReplayFile::FillSaveTime(0xFFFFFFFFFFFFFFFFull, entry);
    EXPECT_EQ(entry.m_Date, LocalDate{}) << "not a valid time: zeros";
    ReplayFile::FillSaveTime(132223104000000000ull, entry);
    EXPECT_EQ(entry.m_Date, (LocalDate{2020, 1, 1, 0, 0}));

    ASSERT_TRUE(Enter(0, 555));
    ASSERT_TRUE(Enter(0, 777));
    Store().SetSaveTime(0);
    EXPECT_EQ(Store().ExistReplayFile(), -1);
    Store().SetSaveTime(555);
    // The answer is a position, not a slot: the entry of 555 has slot 0 but stands second.
    EXPECT_EQ(Store().ExistReplayFile(), 1);
}

TEST_F(ReplayFileIndexTest, AnUploadEntryBuildsTheUploadFormAndKeepsTheRecord)
{
    ASSERT_TRUE(Enter(3, 99, false, true));
    const std::vector<std::uint8_t> record = Store().GetRecord()->GetBytes();
    const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    Store().WriteReplayData();
    const std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));
    const std::vector<std::uint8_t>& form = Store().GetFileBuffer();
    ASSERT_EQ(form.size(), 730644u);
    // The form has four bytes ahead of the part laid out like a download, so the download parser
    // can check the rest.
    const auto download = ParseReplayDownload(std::span(form).subspan(4));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->m_Record.GetBytes(), record);
    EXPECT_GE(download->m_UploadTime, before * 10'000'000 + 116'444'736'000'000'000ull);
    EXPECT_LE(download->m_UploadTime, after * 10'000'000 + 116'444'736'000'000'000ull);
    std::uint64_t user = 0;
    // Lowest byte first. Each byte is widened before the shift, since shifting a 32-bit int by 32
    // or more is undefined.
    for (std::size_t i = 0; i < 8; ++i) user |= std::uint64_t{form[44 + i]} << (8 * i);
    EXPECT_EQ(user, middleware::client::ClientUser::kLocalSteamId);
    // The write of an upload keeps the record, while that of a local entry releases it.
    ASSERT_NE(Store().GetRecord(), nullptr);
    EXPECT_EQ(Store().GetRecord()->GetBytes(), record);
}

// A ranking browse with one finished download or none.
class ScriptedDownloadSource final : public ReplayDownloadSource {
public:
    std::optional<ReplayDownload> TakeDownload() override { return std::exchange(m_Download, std::nullopt); }
    std::optional<ReplayDownload> m_Download;
};

TEST_F(ReplayFileIndexTest, ADownloadIsTakenOnceAndAnUploadPermitSetsTheSaveTime)
{
    ScriptedDownloadSource source;
    // The store is given a pointer to this local object, so the previous source goes back before
    // the test ends.
    ReplayDownloadSource* previous = Store().SetDownloadSource(&source);
    EXPECT_EQ(previous, nullptr) << "the program has none";
    source.m_Download = ReplayDownload{};
    source.m_Download->m_UploadTime = 4242;
    source.m_Download->m_Record.SetStageId("DL01");

    Store().SetDownloadData();
    ASSERT_NE(Store().GetRecord(), nullptr);
    EXPECT_EQ(std::string(Store().GetRecord()->GetStageId().data(), 4), "DL01");
    EXPECT_EQ(Store().GetSaveTime(), 4242u);
    Store().SetDownloadData();
    EXPECT_EQ(Store().GetRecord()->GetBytes(), ReplayRecord().GetBytes()) << "taken: a new, empty record";
    Store().SetDownloadSource(previous);

    Store().SetUploadData();
    EXPECT_EQ(Store().GetSaveTime(), 0u) << "offline no permit is stored";
    tarn_test::FakeOnlineMatching matching;
    matching.m_ReplayUploadPermitTime = replay_test::kNovember2023;
    Store().SetUploadData();
    EXPECT_EQ(Store().GetSaveTime(), replay_test::kNovember2023);
}

TEST_F(ReplayFileIndexTest, ResettingARoundOutsideTheRecordIsLoggedAndChangesNothing)
{
    Store().AllocRecord();
    // This key operation is the one difference from a new record, so clearing round 4, the last
    // valid round, must give a new record's bytes again.
    ASSERT_TRUE(Store().GetRecord()->WriteKeyOperation(4, 1, 9119, {5, 1}));
    const std::vector<std::uint8_t> before = Store().GetRecord()->GetBytes();
    tarn_test::CapturingLog log;
    Store().ResetReplayRoundData(5);
    Store().ResetReplayRoundData(-1);
    EXPECT_EQ(log.GetLines(), (std::vector<std::string>{
                                  "[Check_Round_Safety] ResetReplayRoundData failed. round(5)\n",
                                  "[Check_Round_Safety] ResetReplayRoundData failed. round(-1)\n",
                              }));
    EXPECT_EQ(Store().GetRecord()->GetBytes(), before);
    Store().ResetReplayRoundData(4);
    EXPECT_EQ(Store().GetRecord()->GetBytes(), ReplayRecord().GetBytes());
}

} // namespace
} // namespace application

/*
 * Takes replays through the contents storage to real files in a temporary user folder and back. A
 * write or load starts a request that the end-of-frame hooks carry on, so a test runs frames until
 * the storage is idle before it looks at the result. Loading has two steps: LoadReplayData reads
 * the file, then SetLoadReplayData turns the buffer into a record. The tests also cover the
 * auto-save switch, the upload slot and the state in which an index may be loaded.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "ReplayTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/KeyValueMap.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/io/SaveScrambler.h"
#include "app/save/StorageStatus.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// for content first.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Replay files through the program's contents storage in an empty user
// folder, frames advanced on the program's renderer.
class ReplayFileStorageTest : public ::testing::Test {
protected:
    // The switch belongs to a singleton, so it is turned on before each test and again after one
    // that turned it off.
    ReplayFileStorageTest() { CoinIndicator::GetInstance().SetAutoSave(true); }
    ~ReplayFileStorageTest() override { CoinIndicator::GetInstance().SetAutoSave(true); }

    static ReplayFile& Store() { return ReplayFile::GetInstance(); }
    static ContentsStorage& Storage() { return ContentsStorage::GetInstance(); }

    // The limit of 20 frames makes a request that does not finish fail the test instead of hanging
    // it.
    static void RunFrames()
    {
        for (int frame = 0; frame < 20 && Storage().IsBusy(); ++frame) {
            Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
        }
        ASSERT_FALSE(Storage().IsBusy());
    }

    fs::path GetPath(const char* name) const { return m_Home.GetPath() / "TARN" / name; }

    // A record entered in the index as a new local replay.
    static Bytes EnterMarkedRecord()
    {
        Store().AllocRecord();
        ReplayRecord& record = *Store().GetRecord();
        record.SetStageId("ST02");
        record.SetRoundTime(99);
        record.SetPlayerName(1, std::string(64, 'p'));
        record.WriteKeyOperation(4, 1, 9119, {0xDEADBEEFu, 1});
        EXPECT_TRUE(Store().EntryReplayData(false, false));
        return record.GetBytes();
    }

    tarn_test::ScopedTarnHome m_Home;
    replay_test::ScopedEmptyStore m_Store;
};

TEST_F(ReplayFileStorageTest, ASlotIsSavedLoadedAndDeletedAsItsScrambledFile)
{
    const Bytes record = EnterMarkedRecord();
    Store().WriteReplayData();
    EXPECT_EQ(Store().GetRecord(), nullptr);
    EXPECT_EQ(Store().GetFileBuffer().size(), 733184u);
    RunFrames();
    Store().ClearWorkData();

    Bytes file = ReadFile(GetPath("REPLAY00.INF"));
    ASSERT_FALSE(file.empty());
    EXPECT_NE(Bytes(file.begin(), file.begin() + 64), Bytes(record.begin(), record.begin() + 64)) << "scrambled";
    SaveScrambler::GetProgramScrambler().Unscramble(file, "\\REPLAY00.INF");
    ASSERT_EQ(file.size(), 733184u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin()));
    // The file is larger than the record: the 2596 bytes from 730588 to 733184 are zero padding.
    EXPECT_TRUE(std::all_of(file.begin() + 730588, file.end(), [](std::uint8_t b) { return b == 0; }));

    // The argument is an index position, not a slot; here both are 0.
    Store().LoadReplayData(0);
    EXPECT_TRUE(Storage().IsBusy());
    RunFrames();
    EXPECT_EQ(StorageErrorFromWin32(Storage().GetLastResult()), kStorageStatusSuccess);
    // Makes the record from the loaded buffer and empties the buffer, so it has to wait until the
    // request is done.
    Store().SetLoadReplayData();
    ASSERT_NE(Store().GetRecord(), nullptr);
    EXPECT_EQ(Store().GetRecord()->GetBytes(), record);
    EXPECT_TRUE(Store().GetFileBuffer().empty());

    // DeleteEntry must come first: it sets the current slot, and that decides which file
    // DeleteReplayFile removes. The file is gone without a frame being run.
    Store().DeleteEntry(0);
    Store().DeleteReplayFile();
    EXPECT_FALSE(fs::exists(GetPath("REPLAY00.INF")));
}

TEST_F(ReplayFileStorageTest, WithAutoSaveOffNothingTouchesTheStorage)
{
    CoinIndicator::GetInstance().SetAutoSave(false);
    EnterMarkedRecord();
    Store().WriteReplayData();
    EXPECT_FALSE(Storage().IsBusy());
    EXPECT_FALSE(fs::exists(GetPath("REPLAY00.INF")));
    Store().ClearWorkData();

    // A file of full size at the slot's path, so that a load or a deletion would have something to
    // act on.
    const Bytes stored(733184, 0x5A);
    fs::create_directories(GetPath("").parent_path());
    std::ofstream(GetPath("REPLAY00.INF"), std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    Store().LoadReplayData(0);
    EXPECT_FALSE(Storage().IsBusy());
    Store().SetLoadReplayData();
    // With nothing loaded the result is a new, empty record.
    EXPECT_EQ(Store().GetRecord()->GetBytes(), ReplayRecord().GetBytes());

    Store().DeleteEntry(0);
    Store().DeleteReplayFile();
    EXPECT_EQ(ReadFile(GetPath("REPLAY00.INF")), stored);
}

TEST_F(ReplayFileStorageTest, TheUploadSlotHasNoFileToDelete)
{
    const Bytes stored(16, 1);
    fs::create_directories(GetPath("x").parent_path());
    // REPLAY00 belongs to the entry in the index. REPLAYFF is the name that slot -1 would get if
    // it were cut to one byte, 255.
    for (const char* name : {"REPLAY00.INF", "REPLAYFF.INF"}) {
        std::ofstream(GetPath(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    }
    EnterMarkedRecord();
    Store().DeleteEntry(-1);
    Store().DeleteReplayFile();
    EXPECT_TRUE(fs::exists(GetPath("REPLAY00.INF")));
    EXPECT_TRUE(fs::exists(GetPath("REPLAYFF.INF")));
    EXPECT_EQ(Store().GetIndex().size(), 1u);
}

TEST_F(ReplayFileStorageTest, TheIndexIsLoadedOnlyAfterASuccessfulStorageRequest)
{
    KeyValueMap progress;
    progress.At("R00") = 4;
    progress.At("R00_TL") = 1;
    EnterMarkedRecord();

    // A missing index position reads the file of slot 255, which is not there.
    Store().LoadReplayData(7);
    ASSERT_TRUE(Storage().IsBusy());
    // LoadIndex looks at the storage first: it leaves the index alone while a request runs and
    // also after one that failed.
    Store().LoadIndex(progress);
    EXPECT_EQ(Store().GetIndex().front().m_Slot, 0) << "busy: unchanged";
    RunFrames();
    EXPECT_NE(StorageErrorFromWin32(Storage().GetLastResult()), kStorageStatusSuccess);
    Store().LoadIndex(progress);
    EXPECT_EQ(Store().GetIndex().front().m_Slot, 0) << "failed: unchanged";

    Store().ClearWorkData();
    Store().AllocRecord();
    ASSERT_TRUE(Store().EntryReplayData(false, false));
    // The failed result stands until another request succeeds, so a write is carried through
    // before the next try.
    Store().WriteReplayData();
    RunFrames();
    ASSERT_EQ(StorageErrorFromWin32(Storage().GetLastResult()), kStorageStatusSuccess);
    Store().LoadIndex(progress);
    // Two entries were in the index, so a size of 1 shows that loading replaces them instead of
    // adding to them.
    ASSERT_EQ(Store().GetIndex().size(), 1u);
    EXPECT_EQ(Store().GetIndex().front().m_Slot, 4);
}

} // namespace
} // namespace application

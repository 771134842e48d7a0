/*
 * Checks how the storage takes, runs and reports requests on files in a temporary home folder. One
 * request runs at a time: it is accepted or refused at the call, then moves through numbered
 * steps, one per end-of-frame hook, until step 0 means idle. Saves and listings do their work
 * inside the call, loads read on the first frame after it, and deletes finish at once. Results
 * come in two forms, one looked up by request id and a shared last result that a refusal also
 * overwrites. The gate tests use the process-wide storage and auto-save switch instead of the
 * fixture's own.
 */
#include "app/save/ContentsStorage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaveTestSupport.h"
#include "halde/HdLogCategories.h"
#include "app/core/Renderer.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SaveFileList.h"
#include "app/io/SaveScrambler.h"
#include "app/save/StorageStatus.h"
#include "middleware/client/ClientStorage.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

namespace fs = std::filesystem;
using save_test::Bytes;
using RequestState = ContentsStorage::RequestState;

// Plain contents whose first record name is not an old one, so that loads
// take the current form.
Bytes MakePlain(std::size_t size)
{
    Bytes bytes(size);
    // Byte i is (7 + i) mod 256, so a 300-byte buffer passes through 0 at index 249. The same size
    // gives the same bytes, which lets a test call this again for the expected contents instead of
    // keeping a copy.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    return bytes;
}

// Takes its argument by value because scrambling works in place; the caller's plain bytes stay as
// they are. Equal input gives equal output, so files can be compared byte for byte.
Bytes Scrambled(Bytes bytes)
{
    SaveScrambler::GetProgramScrambler().Scramble(bytes);
    return bytes;
}

class ContentsStorageTest : public ::testing::Test {
protected:
    // The client's callback writes to m_Warnings through this, so that vector is declared before
    // m_Client and outlives it. m_Home comes first so that the temporary home is in place before
    // the client is built, and m_Storage comes last because it uses the renderer and the client.
    ContentsStorageTest()
        : m_Client([this](const char* text) { m_Warnings.emplace_back(text); }),
          m_Storage(m_Renderer, m_Client, SaveScrambler::GetProgramScrambler())
    {
    }

    fs::path GetPath(const std::string& relative) const { return m_Home.GetPath() / relative; }

    void RunFrame() { m_Renderer.CallHooks(Renderer::kHookEndOfFrame); }

    // The step after each frame until the storage is idle.
    std::vector<int> RunUntilIdle()
    {
        std::vector<int> steps;
        // The limit of 10 frames is above the four a load takes. A storage that never becomes idle
        // then shows up as a wrong list of steps instead of an endless loop.
        for (int frame = 0; frame < 10 && m_Storage.IsBusy(); ++frame) {
            RunFrame();
            steps.push_back(m_Storage.GetStep());
        }
        return steps;
    }

    tarn_test::ScopedTarnHome m_Home;
    Renderer m_Renderer;
    std::vector<std::string> m_Warnings;
    middleware::client::ClientStorage m_Client;
    ContentsStorage m_Storage;
};

TEST_F(ContentsStorageTest, SaveWritesTheScrambledBufferAtOnceAndFinishesInThreeFrames)
{
    const Bytes plain = MakePlain(300);
    Bytes buffer = plain;
    ContentsStorage::RequestId id = ContentsStorage::kNoRequest;
    // The bytes are scrambled in the caller's own buffer. Whoever needs the plain contents after a
    // save has to keep a copy, as this test does.
    ASSERT_TRUE(m_Storage.RequestSave("\\progress.bin", "", buffer.data(), 300, &id));
    EXPECT_NE(id, ContentsStorage::kNoRequest);

    // Written inside the request, scrambled in the current form; the caller's
    // buffer stays scrambled.
    EXPECT_EQ(save_test::ReadFile(GetPath("TARN/progress.bin")), Scrambled(plain));
    EXPECT_EQ(buffer, Scrambled(plain));
    EXPECT_TRUE(m_Storage.IsBusy());
    EXPECT_TRUE(m_Storage.IsIOPending());
    EXPECT_EQ(m_Storage.GetStep(), ContentsStorage::kStepFinish);

    // The file is already written, but the storage stays busy for three more frames, and the
    // result is read by id after that.
    EXPECT_EQ(RunUntilIdle(), (std::vector<int>{7, 8, 0}));
    EXPECT_FALSE(m_Storage.IsIOPending());
    std::int32_t result = -1;
    EXPECT_EQ(m_Storage.GetRequestResult(id, result), RequestState::kDone);
    EXPECT_EQ(result, kStorageResultSuccess);
}

TEST_F(ContentsStorageTest, LoadReadsAtTheNextFrameAndFinishesInFour)
{
    const Bytes plain = MakePlain(300);
    save_test::WriteFile(GetPath("TARN/progress.bin"), Scrambled(plain));
    Bytes buffer(300, 0);
    ContentsStorage::RequestId id = ContentsStorage::kNoRequest;
    ASSERT_TRUE(m_Storage.RequestLoad("\\progress.bin", buffer.data(), 300, &id));
    // The call only notes the buffer's address and fills it on the next frame, so the buffer has
    // to stay alive and unmoved until the storage is idle.
    EXPECT_EQ(buffer, Bytes(300, 0));
    std::int32_t result = -1;
    EXPECT_EQ(m_Storage.GetRequestResult(id, result), RequestState::kPending);

    // One step more than a save: the read itself happens on the first frame, which ends at step 6.
    // The bytes arrive unscrambled.
    EXPECT_EQ(RunUntilIdle(), (std::vector<int>{6, 7, 8, 0}));
    EXPECT_EQ(buffer, plain);
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultSuccess);
    EXPECT_EQ(m_Storage.GetRequestResult(id, result), RequestState::kDone);
    EXPECT_EQ(result, kStorageResultSuccess);
}

TEST_F(ContentsStorageTest, FailedLoadsLeaveTheBufferAndReportStatusOne)
{
    struct Case {
        const char* m_Name;
        std::size_t m_StoredSize; // 0: no file
    };
    // The stored size has to match the requested one exactly; one byte less or more fails like a
    // missing file. A wrong size also logs the expected length, which a missing file does not.
    const Case cases[] = {{"missing", 0}, {"shorter", 299}, {"longer", 301}};
    for (const Case& c : cases) {
        save_test::CapturingLog log;
        fs::remove(GetPath("TARN/progress.bin"));
        if (c.m_StoredSize != 0) save_test::WriteFile(GetPath("TARN/progress.bin"), Scrambled(MakePlain(c.m_StoredSize)));
        // The filler 0xAB differs from both zeros and the stored data, so a partial or cleared
        // read would be noticed.
        Bytes buffer(300, 0xAB);
        ASSERT_TRUE(m_Storage.RequestLoad("\\progress.bin", buffer.data(), 300)) << c.m_Name;
        RunUntilIdle();

        EXPECT_TRUE(log.Contains("Occurred Error in LoadData()\n")) << c.m_Name;
        EXPECT_EQ(buffer, Bytes(300, 0xAB)) << c.m_Name;
        EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultFailed) << c.m_Name;
        EXPECT_EQ(StorageErrorFromWin32(m_Storage.GetLastResult()), kStorageStatusOtherError) << c.m_Name;
        EXPECT_EQ(log.Contains("bytes, 300 expected"), c.m_StoredSize != 0) << c.m_Name;
    }
}

// A request refused while another is pending must not change the pending
// request's result: the first load stays good, and its owner reads it by id.
// The last result names the refusal to the caller that was refused.
TEST_F(ContentsStorageTest, TwoLoadsInOneFrameKeepTheFirstLoadsResult)
{
    const Bytes plain = MakePlain(300);
    save_test::WriteFile(GetPath("TARN/profile.dat"), Scrambled(plain));
    save_test::WriteFile(GetPath("TARN/progress.bin"), Scrambled(MakePlain(200)));
    Bytes first(300, 0);
    Bytes second(200, 0);
    ContentsStorage::RequestId firstId = ContentsStorage::kNoRequest;
    // Starts at 99 so that the check below proves that a refusal writes kNoRequest rather than
    // leaving the variable alone.
    ContentsStorage::RequestId secondId = 99;
    ASSERT_TRUE(m_Storage.RequestLoad("\\profile.dat", first.data(), 300, &firstId));
    EXPECT_FALSE(m_Storage.RequestLoad("\\progress.bin", second.data(), 200, &secondId));
    EXPECT_EQ(secondId, ContentsStorage::kNoRequest);
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultBusy);

    RunUntilIdle();
    EXPECT_EQ(first, plain);
    EXPECT_EQ(second, Bytes(200, 0));
    std::int32_t result = -1;
    EXPECT_EQ(m_Storage.GetRequestResult(firstId, result), RequestState::kDone);
    EXPECT_EQ(result, kStorageResultSuccess);
    // The first load ended well, yet the last result still names the refusal. The owner of an
    // accepted request therefore has to ask by id, as the shared value may belong to another
    // caller.
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultBusy);

    // The next accepted request starts afresh.
    ASSERT_TRUE(m_Storage.RequestLoad("\\progress.bin", second.data(), 200, &secondId));
    // Accepting a request resets the last result to success before anything has been read. It
    // means something only once the storage is no longer busy, so a caller has to test that first.
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultSuccess);
    RunUntilIdle();
    EXPECT_EQ(second, MakePlain(200));
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultSuccess);
}

// The progress load as the scripts drive it: "GameProgressLoad" asks through
// the gate, the scripts poll until the storage is not busy, and apply the
// buffer only when the storage status is success. A load refused while the
// profile loads must never be applied (its buffer is all zeros, and the
// next save would write it over the good file).
TEST(StorageGateTest, RefusedLoadsBufferNeverReachesItsConsumer)
{
    tarn_test::ScopedTarnHome home;
    // The gate passes requests on only with auto-save on. Setting it here makes the busy storage
    // the reason for the refusal below.
    CoinIndicator::GetInstance().SetAutoSave(true);
    ContentsStorage& storage = ContentsStorage::GetInstance();
    save_test::WriteFile(home.GetPath() / "TARN" / "profile.dat", Scrambled(MakePlain(300)));
    save_test::WriteFile(home.GetPath() / "TARN" / "progress.bin", Scrambled(MakePlain(24)));
    Bytes profile(300, 0);
    ASSERT_TRUE(storage.RequestLoad("\\profile.dat", profile.data(), 300));

    Bytes progress(24, 0);
    EXPECT_EQ(LoadFromStorage(progress.data(), 24, "\\progress.bin"), ContentsStorage::kNoRequest);
    bool applied = false;
    // Eight frames are more than the four the profile load needs, so the condition is also tested
    // while the storage is idle. Then only the last result, still naming the refusal, keeps the
    // zero-filled buffer from being applied.
    for (int frame = 0; frame < 8 && !applied; ++frame) {
        if (!storage.IsBusy() && StorageErrorFromWin32(storage.GetLastResult()) == kStorageStatusSuccess) {
            applied = true;
        }
        // This storage is the process-wide one and not tied to a renderer of this test, so its
        // end-of-frame event is sent by hand.
        storage.OnRendererEvent(Renderer::kHookEndOfFrame);
    }
    EXPECT_FALSE(applied);
    EXPECT_FALSE(storage.IsBusy());
    EXPECT_EQ(StorageErrorFromWin32(storage.GetLastResult()), kStorageStatusOtherError);
    EXPECT_EQ(profile, MakePlain(300));
}

TEST_F(ContentsStorageTest, EveryRequestIsRefusedWhileOneIsPending)
{
    Bytes buffer(16, 0);
    ContentsStorage::RequestId id = ContentsStorage::kNoRequest;
    ASSERT_TRUE(m_Storage.RequestLoad("\\profile.dat", buffer.data(), 16, &id));
    Bytes other(16, 1);
    SaveFileList list;
    // Four frames are the whole life of a load, so the refusals are tried before the read and
    // after steps 6, 7 and 8. The fourth frame makes the storage idle.
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_FALSE(m_Storage.RequestSave("\\progress.bin", "", other.data(), 16)) << frame;
        EXPECT_FALSE(m_Storage.RequestLoad("\\progress.bin", other.data(), 16)) << frame;
        EXPECT_FALSE(m_Storage.DeleteContents("\\progress.bin")) << frame;
        EXPECT_FALSE(m_Storage.RequestEnumerate("", list, "")) << frame;
        RunFrame();
    }
    EXPECT_FALSE(m_Storage.IsBusy());
    EXPECT_FALSE(fs::exists(GetPath("TARN/progress.bin")));
    // A refused save must not scramble the buffer it was given, since the caller may try again
    // with it.
    EXPECT_EQ(other, Bytes(16, 1));
    EXPECT_TRUE(list.GetEntries().empty());
    // The failed read of the missing profile is the accepted request's
    // result; the last result names the refusals to the refused callers.
    std::int32_t result = -1;
    EXPECT_EQ(m_Storage.GetRequestResult(id, result), RequestState::kDone);
    EXPECT_EQ(result, kStorageResultFailed);
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultBusy);
}

TEST_F(ContentsStorageTest, DeleteContentsRemovesTheFileAtOnce)
{
    save_test::WriteFile(GetPath("TARN/REPLAY05.INF"), Bytes(10, 1));
    EXPECT_TRUE(m_Storage.DeleteContents("\\REPLAY05.INF"));
    // Deleting takes no frames and leaves nothing pending, so the return value is already the
    // outcome. Deleting a file that is gone counts as a failure.
    EXPECT_FALSE(m_Storage.IsBusy());
    EXPECT_FALSE(fs::exists(GetPath("TARN/REPLAY05.INF")));
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultSuccess);

    save_test::CapturingLog log;
    EXPECT_FALSE(m_Storage.DeleteContents("\\REPLAY05.INF"));
    EXPECT_TRUE(log.Contains("Occurred Error in DeleteContents()"));
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultFailed);
}

// The storage's failure lines are the debug log's, of its storage category
// only (a first start fails to load every file it has not written yet), and
// never reach standard output, where the player reads the program's lines.
TEST_F(ContentsStorageTest, FailureLinesGoToTheStorageCategoryOfTheLog)
{
    struct Case {
        const char* m_Name;
        std::function<void()> m_Fail;
        const char* m_Line;
    };
    Bytes buffer(24, 0);
    const Case cases[] = {
        {"load of a missing file",
         [&] {
             ASSERT_TRUE(m_Storage.RequestLoad("\\missing.bin", buffer.data(), 24));
             RunUntilIdle();
         },
         "Occurred Error in LoadData()\nSteamRemoteStorage()->FileRead() failed. Quota reached or file not found.\n"},
        {"save where a folder stands",
         [&] {
             // A folder with the file's name makes the write fail. The save is still accepted, so
             // the failure shows in the result and not in the return value. Each case runs twice,
             // and creating a folder that already exists is no error.
             fs::create_directories(GetPath("TARN/folder.bin"));
             ASSERT_TRUE(m_Storage.RequestSave("\\folder.bin", "", buffer.data(), 24));
             RunUntilIdle();
         },
         "Occurred Error in SaveData()\nSteamRemoteStorage()->FileWrite() failed. Quota reached or filename is "
         "invalid.\n"},
        {"delete of a missing file", [&] { EXPECT_FALSE(m_Storage.DeleteContents("\\missing.bin")); },
         "Occurred Error in DeleteContents()\nSteamRemoteStorage()->FileDelete() failed. Perhaps filename is "
         "invalid.\n"},
    };
    constexpr std::uint32_t kStorageOnly = halde::kLogCategoryStorage;
    for (const Case& c : cases) {
        // The two masks are complements: the line has to appear with the storage category alone
        // and vanish with all the others on. Together they show that it is logged under that
        // category and no other.
        for (const std::uint32_t mask : {kStorageOnly, ~kStorageOnly}) {
            SCOPED_TRACE(std::string(c.m_Name) + (mask == kStorageOnly ? ", storage only" : ", all but storage"));
            save_test::CapturingLog log;
            log.SetMask(mask);
            ::testing::internal::CaptureStdout();
            c.m_Fail();
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(log.Contains(c.m_Line), mask == kStorageOnly) << log.GetText();
        }
    }
}

// Stored names use "\" (and the controller settings "/"): both are folder
// separators under the storage folder, and no name reaches outside it.
TEST_F(ContentsStorageTest, NamesMapToFilesUnderTheStorageFolder)
{
    struct Case {
        const char* m_Name;
        const char* m_File; // null: refused
    };
    // One leading separator is dropped and the rest is checked part by part. Empty parts, "." and
    // ".." are refused as such, so "\..\TARN\profile.dat" fails although it would lead back into
    // the folder.
    const Case cases[] = {
        {"\\profile.dat", "TARN/profile.dat"},
        {"\\REPLAY0A.INF", "TARN/REPLAY0A.INF"},
        {"\\replays/slot\\x.bin", "TARN/replays/slot/x.bin"},
        {"\\..\\..\\escape.dat", nullptr},
        {"\\..\\TARN\\profile.dat", nullptr},
        {"\\.\\here.dat", nullptr},
        {"\\\\double.dat", nullptr},
        {"\\", nullptr},
    };
    for (const Case& c : cases) {
        m_Warnings.clear();
        // Made anew for each name, because the save scrambles the buffer and a second use would
        // write it scrambled twice.
        Bytes buffer = MakePlain(24);
        ASSERT_TRUE(m_Storage.RequestSave(c.m_Name, "", buffer.data(), 24)) << c.m_Name;
        RunUntilIdle();
        if (c.m_File) {
            EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultSuccess) << c.m_Name;
            EXPECT_EQ(save_test::ReadFile(GetPath(c.m_File)), Scrambled(MakePlain(24))) << c.m_Name;
        } else {
            EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultFailed) << c.m_Name;
            EXPECT_FALSE(m_Warnings.empty()) << c.m_Name;
        }
    }
    // Nothing was written beside the storage folder.
    std::size_t outside = 0;
    // From the TARN folder, two steps up lead to the parent of the temporary home, which is where
    // "escape.dat" would have landed.
    for (const auto& entry : fs::directory_iterator(m_Home.GetPath().parent_path())) {
        if (entry.path().filename() == "escape.dat") ++outside;
    }
    EXPECT_EQ(outside, 0u);
}

TEST_F(ContentsStorageTest, ListingAppendsEveryStoredFileAndKeepsTheLastResult)
{
    save_test::WriteFile(GetPath("TARN/profile.dat"), Bytes(5, 0));
    save_test::WriteFile(GetPath("TARN/progress.bin"), Bytes(7, 0));
    save_test::WriteFile(GetPath("tarn/input.config"), Bytes(9, 0));
    // A failed load first: the listing leaves its result in place.
    Bytes buffer(4, 0);
    m_Storage.RequestLoad("\\missing.bin", buffer.data(), 4);
    RunUntilIdle();

    SaveFileList list;
    ASSERT_TRUE(m_Storage.RequestEnumerate("", list, ""));
    // The list is complete as soon as the call returns, though the storage stays busy for three
    // frames afterwards and refuses other requests meanwhile.
    ASSERT_EQ(list.GetEntries().size(), 3u);
    EXPECT_EQ(RunUntilIdle(), (std::vector<int>{7, 8, 0}));
    EXPECT_EQ(m_Storage.GetLastResult(), kStorageResultFailed);

    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"TARN/profile.dat", 5}, {"TARN/progress.bin", 7}, {"tarn/input.config", 9}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list.GetEntries()[i].m_FileName, expected[i].first);
        EXPECT_EQ(list.GetEntries()[i].m_FileSize, expected[i].second);
        // The files were written moments ago, so a time stamp that was left at zero or never
        // filled in falls below this bound.
        EXPECT_GT(list.GetEntries()[i].m_TimeStamp, 1'600'000'000);
    }
}

TEST_F(ContentsStorageTest, ClassificationFollowsTheNamesExtensionsCaseSensitively)
{
    struct Case {
        std::vector<std::string> m_Names;
        SaveFileList::Classification m_Expected;
    };
    // A set of save files needs both a ".dat" and a ".bin" name; either alone is incomplete, and
    // ".inf" adds replays. Case matters, so ".INF" does not count as a replay. Each name counts
    // once, with ".dat" tested first: "a.dat.bin" alone is incomplete, and a second ".bin" name
    // completes the set.
    const Case cases[] = {
        {{}, SaveFileList::kClassNone},
        {{"tarn/input.config"}, SaveFileList::kClassIncomplete},
        {{"TARN/profile.dat", "TARN/progress.bin"}, SaveFileList::kClassSaveFiles},
        {{"TARN/progress.bin", "TARN/profile.dat", "tarn/input.config"}, SaveFileList::kClassSaveFiles},
        {{"TARN/profile.dat", "TARN/progress.bin", "TARN/replay.inf"}, SaveFileList::kClassSaveFilesAndReplays},
        {{"TARN/REPLAY00.INF"}, SaveFileList::kClassIncomplete},
        {{"TARN/profile.dat", "TARN/progress.bin", "TARN/REPLAY00.INF"}, SaveFileList::kClassSaveFiles},
        {{"TARN/profile.DAT", "TARN/progress.bin"}, SaveFileList::kClassIncomplete},
        {{"TARN/profile.dat"}, SaveFileList::kClassIncomplete},
        // ".dat" wins over ".bin" in one name.
        {{"TARN/a.dat.bin"}, SaveFileList::kClassIncomplete},
        {{"TARN/a.dat.bin", "TARN/b.bin"}, SaveFileList::kClassSaveFiles},
    };
    for (const Case& c : cases) {
        SaveFileList list;
        for (const std::string& name : c.m_Names) list.Append({name, 1, 0});
        EXPECT_EQ(list.Classify(m_Storage), c.m_Expected) << ::testing::PrintToString(c.m_Names);
        // Classifying empties the list.
        EXPECT_TRUE(list.GetEntries().empty());
        // The first call used up the entries, so the answer has to be kept by the caller; asking
        // again without listing anew gives kClassNone.
        EXPECT_EQ(list.Classify(m_Storage), SaveFileList::kClassNone);
    }
}

TEST(StorageStatusTest, ResultCodesMapToScriptStatuses)
{
    // Several codes share one status, and a code without an entry becomes the general error. That
    // includes 3 and 16, which sit next to listed codes, so a range test in place of single values
    // would break here.
    const std::pair<std::int32_t, StorageStatus> cases[] = {
        {0, kStorageStatusSuccess},       {2, kStorageStatusFileNotFound},  {5, kStorageStatusAccessDenied},
        {7, kStorageStatusCorrupt},       {13, kStorageStatusCorrupt},      {1392, kStorageStatusCorrupt},
        {8, kStorageStatusOutOfMemory},   {14, kStorageStatusOutOfMemory},  {15, kStorageStatusDeviceError},
        {1117, kStorageStatusDeviceError}, {4319, kStorageStatusDeviceError}, {1223, kStorageStatusCancelled},
        {3, kStorageStatusOtherError},    {170, kStorageStatusOtherError},  {-1, kStorageStatusOtherError},
        {16, kStorageStatusOtherError},
    };
    for (const auto& [code, status] : cases) EXPECT_EQ(StorageErrorFromWin32(code), status) << code;
}

TEST(StorageGateTest, AutoSaveOffPassesNothingOn)
{
    tarn_test::ScopedTarnHome home;
    CoinIndicator::GetInstance().SetAutoSave(false);
    Bytes buffer = MakePlain(24);
    // Starts at 5, as if left from an earlier request, to show that the gate resets the id even
    // when it passes nothing on. Otherwise a caller could go on to ask for the result of a request
    // that is not its own.
    ContentsStorage::RequestId id = 5;
    SaveToStorage(buffer.data(), 24, "\\progress.bin", "", &id);
    EXPECT_EQ(id, ContentsStorage::kNoRequest);
    LoadFromStorage(buffer.data(), 24, "\\progress.bin", &id);
    EXPECT_EQ(id, ContentsStorage::kNoRequest);
    EXPECT_FALSE(ContentsStorage::GetInstance().IsBusy());
    EXPECT_FALSE(fs::exists(home.GetPath() / "TARN" / "progress.bin"));

    CoinIndicator::GetInstance().SetAutoSave(true);
    SaveToStorage(buffer.data(), 24, "\\progress.bin", "", &id);
    EXPECT_NE(id, ContentsStorage::kNoRequest);
    EXPECT_TRUE(fs::exists(home.GetPath() / "TARN" / "progress.bin"));
    // Brings the request to its end without any frames. The storage is shared by the whole
    // process, and leaving it busy would make the next test's request be refused.
    ContentsStorage::GetInstance().FinishRequestNow();
    EXPECT_FALSE(ContentsStorage::GetInstance().IsBusy());
}

} // namespace
} // namespace application

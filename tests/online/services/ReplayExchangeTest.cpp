/*
 * Takes a replay from one player to another and checks both ends of the way. The sharer's uploader
 * shares the replay store's form as a scrambled file and attaches its handle to the monthly
 * leaderboard entry; a read thread then fetches a file by its handle through a downloader, checks
 * it and hands the record over once. The read thread waits on a worker while the test's own thread
 * steps or pumps the hub, so a test first makes sure the request is out and only then lets the
 * answer come. The replay store is one instance for the whole program, so tests that fill it also
 * clear it. Other tests skip the uploader and share hand-made bytes, to reach headers and failures
 * a normal share would not give.
 */
#include "tests/online/services/ServicesHub.h"

#include <chrono>
#include <thread>

#include "app/io/SaveScrambler.h"
#include "app/online/services/RankingReplayReadThread.h"
#include "app/online/services/SteamReplayDownloader.h"
#include "app/replay/ReplayUpload.h"
#include "middleware/client/ClientCallResult.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/WaitFor.h"

#include <gtest/gtest.h>

namespace application::services_test {
namespace {

using Details = SteamLeaderboardDetails;
using ReadThread = RankingReplayReadThread;

// The eight bytes all differ and none is zero, so a swapped, shifted or dropped byte in the stored
// time shows in the comparison.
constexpr std::uint64_t kUploadTime = 0x01DA'1234'5678'9ABCull;

// Waits, with a generous bound, for a condition another thread makes true.
bool WaitFor(const std::function<bool()>& condition)
{
    // No step function is passed, so a caller that must move the hub on does it inside the
    // condition, which is polled until it holds or the bound passes.
    return tarn_test::WaitFor(condition, std::chrono::seconds(30));
}

// Writes the low `size` bytes of the value, lowest byte first: 0x1234 with size 4 becomes 34 12 00
// 00. The bytes must already exist, as the vector is not grown, and size may be 8 at most, the
// width of the value.
void WriteWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A replay as a sharer uploads it: "enc2", a header of headerSize bytes
// (record size word as given; the time at 32 when the header holds it)
// and recordBytes of the record (zeros past its end); scrambled as saved
// files are.
std::vector<std::uint8_t> MakeSharedReplay(const ReplayRecord& record, std::uint32_t headerSize,
                                           std::uint32_t recordSizeWord, std::size_t recordBytes)
{
    // Everything starts as zero, so header words not written below, and bytes past the record's
    // end, hold a known value.
    std::vector<std::uint8_t> bytes(ReplayUpload::kTagSize + headerSize + recordBytes, 0);
    std::copy(std::begin(ReplayUpload::kTag), std::end(ReplayUpload::kTag), bytes.begin());
    const std::size_t header = ReplayUpload::kTagSize;
    // The header begins with its own size, which tells the reader where the record starts.
    WriteWord(bytes, header, headerSize, 4);
    WriteWord(bytes, header + ReplayUpload::kHeaderRecordSizeOffset, recordSizeWord, 4);
    // A 32-byte header ends just where the time would begin, so writing it there would reach into
    // the record's bytes.
    if (headerSize >= ReplayUpload::kHeaderSize) {
        WriteWord(bytes, header + ReplayUpload::kHeaderUploadTimeOffset, kUploadTime, 8);
    }
    // The smaller of the two sizes keeps the copy inside the record: asked for kSize + 4 bytes, it
    // copies kSize and leaves four zeros; asked for kSize - 1, it drops the last byte.
    std::copy_n(record.GetBytes().begin(), std::min(recordBytes, ReplayRecord::kSize),
                bytes.begin() + static_cast<std::ptrdiff_t>(header + headerSize));
    // Scrambling comes last because it covers the tag and header too; a field written after it
    // would be garbage once unscrambled.
    SaveScrambler::GetProgramScrambler().Scramble(bytes);
    return bytes;
}

// Shares bytes as a file of the player's storage; the file's handle, or 0.
std::uint64_t ShareBytes(ServicesHub& hub, HubPlayer& player, const std::string& name,
                         const std::vector<std::uint8_t>& bytes)
{
    if (!player.Client().Storage().FileWrite(name, bytes.data(), static_cast<std::int32_t>(bytes.size()))) return 0;
    client::ClientCallResult<client::RemoteStorageFileShareResult_t> share(player.Client().Callbacks());
    std::uint64_t handle = 0;
    share.Set(player.Client().UserStats().FileShare(name),
              [&](const client::RemoteStorageFileShareResult_t& result, bool ioFailure) {
                  // The handle stays 0 on an I/O failure or a refused share, so the caller has one
                  // value to test for.
                  if (!ioFailure && result.m_eResult == client::kResultOk) handle = result.m_hFile;
              });
    // The share stops being active once its answer is delivered; the limit of ten steps turns a
    // lost answer into a 0 instead of an endless loop.
    for (int step = 0; step < 10 && share.IsActive(); ++step) hub.Step();
    return handle;
}

// Runs a replay thread for `ugc` on the player's client, stepping the hub
// while it waits; false when it did not finish.
bool RunReadThread(ServicesHub& hub, ReadThread& thread, SteamReplayDownloader& downloader)
{
    if (!thread.Start()) return false;
    // The download was asked for once the state is waiting and the starter
    // has left the callback lock.
    if (!WaitFor([&] { return downloader.GetState() != SteamReplayDownloader::kStateIdle; })) return false;
    { client::ClientCallbacks::ScopedLock settled(downloader.GetClient().Callbacks()); }
    // The hub is stepped on the test's thread, inside the polled condition, as the worker is
    // blocked until a step brings its answer. A download refused at once also ends here, since the
    // wait above accepts any state but idle.
    return WaitFor([&] {
        hub.Step();
        return thread.IsFinished();
    });
}

TEST(ReplayExchangeTest, AShareIsAttachedToTheMonthlyEntryAndEndsDone)
{
    ServicesHub hub(1);
    hub.SetDelay(5);
    HubPlayer& player = hub.At(0);
    ASSERT_TRUE(hub.FindAllBoards(player));
    const std::uint64_t monthly = player.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins);
    // The entry has to be on the board before the share, because the attach needs an own monthly
    // entry to hang the file on.
    player.m_Scores.UploadScore(monthly, 1, 0, {0, 0, 0}, SteamScoreUploader::kKindRanked, nullptr);
    ASSERT_TRUE(hub.SettleUploads(player));

    PrepareUploadForm(MakePatternRecord(3));
    // This is a copy, not a reference: it is compared with the store's buffer after the share and
    // is still needed once the store is cleared.
    const std::vector<std::uint8_t> form = ReplayFile::GetInstance().GetFileBuffer();
    player.m_Replays.ShareFile();
    // ShareFile returns before any answer is in, so each state can be seen in turn: sharing now,
    // attaching after one step, done after the second.
    EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateSharing);
    hub.Step(); // shared, and the attach goes out at once
    EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateAttaching);
    hub.Step();
    EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateDone);
    // The store's form stays as it was.
    EXPECT_EQ(ReplayFile::GetInstance().GetFileBuffer(), form);
    ClearReplayStore();

    const std::uint64_t file = player.m_Replays.GetUgcHandle();
    EXPECT_TRUE(client::lobby::IsSharedFileHandle(file));
    EXPECT_EQ(player.m_Leaderboards.GetMonthlyReplayUgc(), file);
    // A range of 0 to 0 around the user asks for the player's own row and no neighbours.
    const std::vector<HubPlayer::Row> rows =
        hub.Download(player, monthly, client::kLeaderboardRequestGlobalAroundUser, 0, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].m_Entry.m_hUGC, file);

    // The shared file is the form, scrambled, under the storage folder.
    EXPECT_EQ(SteamReplayUploader::GetStoredFileName(), "TARN\\REPLAY_dummy.INF");
    EXPECT_EQ(SteamReplayUploader::FormatDummyFileName(), SteamReplayUploader::kDummyFileName);
    // One byte more than the form, so that a stored file that is too long gives a larger count
    // below; a buffer of the exact size would hide the extra bytes.
    std::vector<std::uint8_t> stored(form.size() + 1);
    // The uploader's name has a backslash and this one a forward slash, and both must lead to the
    // same stored file.
    ASSERT_EQ(player.Client().Storage().FileRead("TARN/REPLAY_dummy.INF", stored.data(),
                                                 static_cast<std::int32_t>(stored.size())),
              static_cast<std::int32_t>(form.size()));
    // The spare byte goes before unscrambling, which must run over exactly the bytes that were
    // scrambled.
    stored.resize(form.size());
    // Without this check a file stored in plain form could go unnoticed up to the unscrambling.
    EXPECT_NE(stored, form);
    SaveScrambler::GetProgramScrambler().Unscramble(stored, "");
    EXPECT_EQ(stored, form);
}

// Each flag stands for one thing a share needs, and each case turns off exactly one, so a failure
// has a single cause. m_LogLines counts only the uploader's own log lines.
struct ShareFailureCase {
    const char* m_Name;
    bool m_FlgForm;
    bool m_FlgMonthlyEntry;
    bool m_FlgLoggedOn;
    int m_LogLines;
};

// Without a form nothing is shared and one line says why; a share or attach
// the service refuses ends failed too.
TEST(ReplayExchangeTest, AShareThatCannotBeDoneEndsFailed)
{
    const ShareFailureCase cases[] = {
        {"no upload form", false, true, true, 1},
        {"no own monthly entry", true, false, true, 0},
        {"logged off", true, true, false, 0},
    };
    for (const ShareFailureCase& failure : cases) {
        SCOPED_TRACE(failure.m_Name);
        ServicesHub hub(1);
        HubPlayer& player = hub.At(0);
        ASSERT_TRUE(hub.FindAllBoards(player));
        if (failure.m_FlgMonthlyEntry) {
            player.m_Scores.UploadScore(player.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins), 1, 0, {0, 0, 0},
                                        SteamScoreUploader::kKindRanked, nullptr);
            ASSERT_TRUE(hub.SettleUploads(player));
        }
        if (failure.m_FlgForm) {
            PrepareUploadForm(MakePatternRecord(4));
        } else {
            // The store outlives a single test, so a form left by an earlier one would let this
            // share start.
            ClearReplayStore();
        }
        if (!failure.m_FlgLoggedOn) {
            // The log-off comes after the score upload and the form, since the upload needs the
            // connection; the pump lets the client learn of it before the share.
            hub.Hub().SetLoggedOn(player.Id(), false);
            hub.Pump();
        }
        // Capturing starts only now, so lines logged during the set-up are not counted.
        tarn_test::CapturingLog log;
        player.m_Replays.ShareFile();
        // One pump for each possible answer: the share itself may succeed and only the attach that
        // follows it be refused.
        hub.Pump();
        hub.Pump();
        ClearReplayStore();
        EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateFailed);
        int lines = 0;
        for (const std::string& line : log.GetLines()) lines += line.starts_with("> SteamReplayUploader:") ? 1 : 0;
        EXPECT_EQ(lines, failure.m_LogLines);
        // A failed share must leave no handle behind that could pass for the player's monthly
        // replay.
        EXPECT_EQ(player.m_Leaderboards.GetMonthlyReplayUgc(), Details::kNoUgc);
        // The scripts set it back to idle; a new share may start from there.
        player.m_Replays.SetState(SteamReplayUploader::kStateIdle);
        EXPECT_EQ(player.m_Replays.GetState(), SteamReplayUploader::kStateIdle);
    }
}

// One player shares its replay through the uploader, the other's replay
// thread fetches it from the sharer's monthly entry: the record byte for
// byte, with its upload time.
TEST(ReplayExchangeTest, TheReplayThreadFetchesASharedReplayFromTheMonthlyEntry)
{
    ServicesHub hub(2);
    HubPlayer& sharer = hub.At(0);
    HubPlayer& reader = hub.At(1);
    ASSERT_TRUE(hub.FindAllBoards(sharer));
    ASSERT_TRUE(hub.FindAllBoards(reader));
    sharer.m_Scores.UploadScore(sharer.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins), 9, 0, {0, 0, 0},
                                SteamScoreUploader::kKindRanked, nullptr);
    ASSERT_TRUE(hub.SettleUploads(sharer));
    const ReplayRecord record = MakePatternRecord(5);
    PrepareUploadForm(record);
    // Copied because the store is cleared before the comparison; the time is read from the form
    // since the test does not choose it.
    const std::vector<std::uint8_t> form = ReplayFile::GetInstance().GetFileBuffer();
    std::uint64_t uploadTime = 0;
    // The time is stored lowest byte first, so the loop starts at the highest byte, index 7, and
    // shifts it up as the others follow: stored bytes 34 12 and six zeros give 0x1234.
    for (int i = 7; i >= 0; --i) {
        uploadTime = (uploadTime << 8) |
                     form[ReplayUpload::kTagSize + ReplayUpload::kHeaderUploadTimeOffset + static_cast<std::size_t>(i)];
    }
    sharer.m_Replays.ShareFile();
    for (int step = 0; step < 10 && sharer.m_Replays.GetState() != SteamReplayUploader::kStateDone; ++step) hub.Step();
    ClearReplayStore();
    ASSERT_EQ(sharer.m_Replays.GetState(), SteamReplayUploader::kStateDone);

    // Ranks 1 to 10 are asked for, but only the sharer has uploaded a score, so one row comes
    // back.
    const std::vector<HubPlayer::Row> rows = hub.Download(
        reader, reader.m_Leaderboards.GetHandle(Details::kBoardMonthlyWins), client::kLeaderboardRequestGlobal, 1, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].m_Entry.m_steamIDUser, sharer.Id());
    SteamReplayDownloader downloader(reader.Client());
    // The handle is taken from the downloaded row and not from the sharer's uploader, so the test
    // also covers the way through the leaderboard.
    ReadThread thread(rows[0].m_Entry.m_hUGC, &downloader);
    ASSERT_TRUE(RunReadThread(hub, thread, downloader));
    EXPECT_EQ(thread.GetExitCode(), ReadThread::kErrorNone);
    EXPECT_EQ(thread.GetError(), ReadThread::kErrorNone);
    std::optional<ReplayDownload> download = thread.TakeResult();
    ASSERT_TRUE(download);
    EXPECT_EQ(download->m_UploadTime, uploadTime);
    EXPECT_EQ(download->m_Record.GetBytes(), record.GetBytes());
    EXPECT_FALSE(thread.TakeResult()); // taken once
}

// m_RecordSizeWord is what the header claims and m_RecordBytes is what really follows it; keeping
// them apart lets a case break one alone. An m_Error of 0 means a result is expected, and
// m_UploadTime matters only then.
struct DownloadCase {
    const char* m_Name;
    std::uint32_t m_HeaderSize;
    std::uint32_t m_RecordSizeWord;
    std::size_t m_RecordBytes;
    std::int32_t m_Error;
    std::uint64_t m_UploadTime;
};

TEST(ReplayExchangeTest, DownloadedReplaysAreCheckedBeforeTheyAreTaken)
{
    // The claimed size and the real size are checked separately: the fourth case has all the bytes
    // but claims one too few, the last claims the right size but lacks one byte. The third has
    // four bytes too many and still passes, with its record found 64 bytes after the tag.
    const DownloadCase cases[] = {
        {"header of 48 bytes carries the time", 48, ReplayRecord::kSize, ReplayRecord::kSize, 0, kUploadTime},
        {"header of 32 bytes carries none", 32, ReplayRecord::kSize, ReplayRecord::kSize, 0, 0},
        {"a longer header is skipped", 64, ReplayRecord::kSize, ReplayRecord::kSize + 4, 0, kUploadTime},
        {"word 8 is not the record size", 48, ReplayRecord::kSize - 1, ReplayRecord::kSize, 1, 0},
        {"header below 32 bytes", 28, ReplayRecord::kSize, ReplayRecord::kSize, 1, 0},
        {"the record is cut short", 48, ReplayRecord::kSize, ReplayRecord::kSize - 1, 1, 0},
    };
    const ReplayRecord record = MakePatternRecord(6);
    for (const DownloadCase& download : cases) {
        SCOPED_TRACE(download.m_Name);
        ServicesHub hub(2);
        HubPlayer& sharer = hub.At(0);
        HubPlayer& reader = hub.At(1);
        const std::vector<std::uint8_t> shared =
            MakeSharedReplay(record, download.m_HeaderSize, download.m_RecordSizeWord, download.m_RecordBytes);
        // The handle goes straight to the reader's thread, so these cases need no board, score or
        // attach.
        const std::uint64_t file = ShareBytes(hub, sharer, "TARN/shared.bin", shared);
        ASSERT_NE(file, 0u);
        SteamReplayDownloader downloader(reader.Client());
        ReadThread thread(file, &downloader);
        ASSERT_TRUE(RunReadThread(hub, thread, downloader));
        EXPECT_EQ(thread.GetError(), download.m_Error);
        std::optional<ReplayDownload> result = thread.TakeResult();
        ASSERT_EQ(result.has_value(), download.m_Error == 0);
        if (!result) continue;
        EXPECT_EQ(result->m_UploadTime, download.m_UploadTime);
        EXPECT_EQ(result->m_Record.GetBytes(), record.GetBytes());
    }
}

TEST(ReplayExchangeTest, FailedDownloadsGiveTheirErrorAndNoReplay)
{
    ServicesHub hub(2);
    HubPlayer& sharer = hub.At(0);
    HubPlayer& reader = hub.At(1);
    const std::uint64_t file =
        ShareBytes(hub, sharer, "TARN/shared.bin",
                   MakeSharedReplay(MakePatternRecord(7), 48, ReplayRecord::kSize, ReplayRecord::kSize));
    ASSERT_NE(file, 0u);

    {
        SCOPED_TRACE("not found");
        SteamReplayDownloader downloader(reader.Client());
        // Flipping some bits gives a number that surely differs from the shared file's handle.
        ReadThread thread(file ^ 0x5A5A, &downloader);
        ASSERT_TRUE(RunReadThread(hub, thread, downloader));
        EXPECT_EQ(thread.GetError(), ReadThread::kErrorNotFound);
        EXPECT_FALSE(thread.TakeResult());
    }
    {
        SCOPED_TRACE("timed out");
        // This delay stays in force for the blocks below. The short read relies on it: the real
        // answer must not come before the made-up one.
        hub.Hub().SetLobbyDelayMs(reader.Id(), 60'000);
        SteamReplayDownloader downloader(reader.Client());
        ReadThread thread(file, &downloader);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(WaitFor([&] { return downloader.GetState() != SteamReplayDownloader::kStateIdle; }));
        { client::ClientCallbacks::ScopedLock settled(reader.Client().Callbacks()); }
        // The clock moves only after the request is out. Moved earlier, the call would begin at
        // the later time and its timeout would not have passed.
        hub.Clock().AdvanceMs(client::ClientUserStats::kAnswerTimeoutMs);
        ASSERT_TRUE(WaitFor([&] {
            hub.Pump();
            return thread.IsFinished();
        }));
        EXPECT_EQ(thread.GetError(), ReadThread::kErrorTimeout);
        EXPECT_FALSE(thread.TakeResult());
    }
    {
        // The read comes up short: the answer names a file the client no
        // longer holds. The downloader's call is the next one its client
        // issues.
        SCOPED_TRACE("short read");
        SteamReplayDownloader downloader(reader.Client());
        ReadThread thread(file, &downloader);
        // IssueCall uses up one number and the download takes the one after it. Another call by
        // this client before the download would shift the number, and the posted answer would miss
        // its target.
        const std::uint64_t nextCall = reader.Client().Callbacks().IssueCall() + 1;
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(WaitFor([&] { return downloader.GetState() != SteamReplayDownloader::kStateIdle; }));
        { client::ClientCallbacks::ScopedLock settled(reader.Client().Callbacks()); }
        // The answer reports success and a size of 1000 bytes, so the error can come only from the
        // read that follows and not from the result code.
        reader.Client().Callbacks().PostCallResult(
            nextCall, client::RemoteStorageDownloadUGCResult_t{client::kResultOk, file, 0, 1000, "shared.bin", 0},
            false);
        ASSERT_TRUE(WaitFor([&] {
            // Only the client's own callbacks run here; the hub is not pumped, so the posted
            // answer is the one that arrives.
            reader.Client().RunCallbacks();
            return thread.IsFinished();
        }));
        EXPECT_EQ(thread.GetError(), ReadThread::kErrorBadData);
        EXPECT_FALSE(thread.TakeResult());
    }
    {
        SCOPED_TRACE("no connection");
        // This block stands last because the reader stays logged off, and the blocks above need
        // its connection.
        hub.Hub().SetLoggedOn(reader.Id(), false);
        hub.Pump();
        SteamReplayDownloader downloader(reader.Client());
        ReadThread thread(file, &downloader);
        ASSERT_TRUE(RunReadThread(hub, thread, downloader));
        EXPECT_EQ(thread.GetError(), ReadThread::kErrorNoConnection);
        EXPECT_FALSE(thread.TakeResult());
    }
}

// Pairs a raw result code from the platform with the read thread's own error number. The two
// scales are separate: 1 is success as a result, but bad data as an error.
struct ResultCase {
    std::int32_t m_Result;
    std::int32_t m_Error;
};

TEST(ReplayExchangeTest, EveryDownloadResultHasItsError)
{
    // Several results share one error: 2 and 9 give 6, 3 and 38 give 3, 16 and 27 give 4. Result 0
    // is not a success and gives 1. Plain numbers are used so that a renumbered constant fails
    // here.
    const ResultCase cases[] = {
        {1, 0}, {2, 6}, {9, 6}, {3, 3}, {38, 3}, {16, 4}, {27, 4}, {19, 2}, {8, 1}, {15, 1}, {0, 1},
    };
    for (const ResultCase& result : cases) {
        EXPECT_EQ(ReadThread::MapResultToError(result.m_Result), result.m_Error) << result.m_Result;
    }
}

// A download that never answers is given up at the thread's wait bound with
// a time-out; its late answer is not taken, and the downloader serves the
// next download as before.
TEST(ReplayExchangeTest, ADownloadThatNeverAnswersEndsWithATimeOutAtTheBound)
{
    ServicesHub hub(2);
    HubPlayer& sharer = hub.At(0);
    HubPlayer& reader = hub.At(1);
    const ReplayRecord record = MakePatternRecord(8);
    const std::uint64_t file = ShareBytes(hub, sharer, "TARN/shared.bin",
                                          MakeSharedReplay(record, 48, ReplayRecord::kSize, ReplayRecord::kSize));
    ASSERT_NE(file, 0u);
    // The lobby's answers wait for a clock that the test does not move.
    hub.Hub().SetLobbyDelayMs(reader.Id(), 60'000);
    // The downloader lives outside the block of the first thread, because it must still meet the
    // late answer and then serve a second thread.
    SteamReplayDownloader downloader(reader.Client());
    {
        ReadThread thread(file, &downloader);
        // The bound is 20 ms of real time, while the hub's clock stands still; so it is the thread
        // that gives up, not the client's answer timeout. It is set before Start so that the wait
        // begins with it.
        thread.SetWaitBound(std::chrono::milliseconds(20));
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(WaitFor([&] {
            hub.Pump();
            return thread.IsFinished();
        }));
        // Giving up at the bound is told apart from a stop by RequestStop, which sets the
        // cancelled mark.
        EXPECT_FALSE(thread.IsCancelled());
        EXPECT_EQ(thread.GetExitCode(), ReadThread::kErrorTimeout);
        EXPECT_EQ(thread.GetError(), ReadThread::kErrorTimeout);
        EXPECT_FALSE(thread.TakeResult());
    }
    // Now the delayed answer falls due, after its thread is gone; the downloader must end as
    // failed and keep no data that the next download could take for its own.
    hub.Clock().AdvanceMs(60'000);
    hub.Pump();
    EXPECT_EQ(downloader.GetState(), SteamReplayDownloader::kStateFailed);
    EXPECT_TRUE(downloader.TakeData().empty());

    hub.Hub().SetLobbyDelayMs(reader.Id(), 0);
    ReadThread next(file, &downloader);
    ASSERT_TRUE(RunReadThread(hub, next, downloader));
    EXPECT_EQ(next.GetError(), ReadThread::kErrorNone);
    std::optional<ReplayDownload> download = next.TakeResult();
    ASSERT_TRUE(download);
    EXPECT_EQ(download->m_Record.GetBytes(), record.GetBytes());
}

// A replay thread stopped while it waits ends at once: the ranking browse
// drops a download the player left.
TEST(ReplayExchangeTest, AStoppedThreadEndsWhileItsDownloadWaits)
{
    ServicesHub hub(1);
    HubPlayer& reader = hub.At(0);
    hub.Hub().SetLobbyDelayMs(reader.Id(), 60'000);
    SteamReplayDownloader downloader(reader.Client());
    {
        // The number need not belong to a shared file, since no answer comes during this test.
        ReadThread thread(0x1234, &downloader);
        ASSERT_TRUE(thread.Start());
        // Waiting for this state makes the stop reach a thread that has already sent its request,
        // not one that is still starting.
        ASSERT_TRUE(WaitFor([&] { return downloader.GetState() == SteamReplayDownloader::kStateWaiting; }));
        thread.RequestStop();
        // The hub is not pumped here, so no answer can end the thread in place of the stop.
        ASSERT_TRUE(WaitFor([&] { return thread.IsFinished(); }));
        EXPECT_TRUE(thread.IsCancelled());
        EXPECT_FALSE(thread.TakeResult());
    }
    // The destructor stops and joins a waiting thread too.
    ReadThread waiting(0x1234, &downloader);
    ASSERT_TRUE(waiting.Start());
    // The test ends with the thread still waiting. It was declared after the downloader, so it is
    // destroyed first and is joined while the downloader it uses still exists.
    ASSERT_TRUE(WaitFor([&] { return downloader.GetState() == SteamReplayDownloader::kStateWaiting; }));
}

} // namespace
} // namespace application::services_test

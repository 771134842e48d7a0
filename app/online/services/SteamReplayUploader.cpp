/*
 * Shares the replay held in the replay store and attaches it to the player's monthly leaderboard
 * entry. ShareFile writes a scrambled copy to the client's storage and asks for it to be shared;
 * OnFileShared keeps the returned handle and starts the attach; OnUgcAttached passes the handle on
 * to the leaderboard object. Each step starts only when the one before has succeeded, and a
 * failure at any of them ends in kStateFailed.
 */
#include "app/online/services/SteamReplayUploader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/io/SaveScrambler.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayUpload.h"
#include "app/save/ContentsStorage.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"

namespace application {

namespace {

using middleware::client::ClientCallbacks;
using middleware::client::LeaderboardUGCSet_t;
using middleware::client::RemoteStorageFileShareResult_t;

// The upload form as the replay store leaves it: the tag, then the header
// and the record.
bool IsUploadForm(const std::vector<std::uint8_t>& buffer)
{
    // The size is compared first, so the tag comparison never runs past a short or empty buffer.
    // The cast makes tag and byte compare equal even where char is signed.
    return buffer.size() == ReplayUpload::kUploadFormSize &&
           std::equal(std::begin(ReplayUpload::kTag), std::end(ReplayUpload::kTag), buffer.begin(),
                      [](char tag, std::uint8_t byte) { return static_cast<std::uint8_t>(tag) == byte; });
}

} // namespace

SteamReplayUploader& SteamReplayUploader::GetInstance()
{
    static SteamReplayUploader instance(middleware::client::Client::GetInstance(),
                                        SteamLeaderboardDetails::GetInstance(), ReplayFile::GetInstance());
    return instance;
}

SteamReplayUploader::SteamReplayUploader(middleware::client::Client& client, SteamLeaderboardDetails& leaderboards,
                                         ReplayFile& replays)
    : m_Client(client), m_Leaderboards(leaderboards), m_Replays(replays),
      m_ShareCall(std::make_unique<ShareCall>(client.Callbacks())),
      m_AttachCall(std::make_unique<AttachCall>(client.Callbacks()))
{
}

SteamReplayUploader::~SteamReplayUploader() = default;

std::string SteamReplayUploader::FormatDummyFileName()
{
    char name[32];
    // The result is "\REPLAY_dummy.INF", 17 characters, which fits the buffer with its terminating
    // zero.
    std::snprintf(name, sizeof name, "%s_%s%s", "\\REPLAY", "dummy", ".INF");
    return name;
}

std::string SteamReplayUploader::GetStoredFileName()
{
    return std::string(ContentsStorage::kPathPrefix) + FormatDummyFileName();
}

// Used for failures before a share is under way; the answer handlers set the failed state without
// a log line.
void SteamReplayUploader::Fail(const char* reason)
{
    halde::DebugLogPrintf("> SteamReplayUploader: %s\n", reason);
    SetState(kStateFailed);
}

void SteamReplayUploader::ShareFile()
{
    // The callback lock is held throughout, so no answer can arrive between issuing the share and
    // registering its handler. Both calls are cancelled before anything is checked, so an earlier
    // upload's late answer cannot change the state of this one, even if this one fails at once.
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    m_ShareCall->Cancel();
    m_AttachCall->Cancel();
    // The stored copy is scrambled; the store's buffer stays as it is, so a
    // second share of the same replay finds it unchanged.
    std::vector<std::uint8_t> form = m_Replays.GetFileBuffer();
    if (!IsUploadForm(form)) {
        Fail("ShareFile: no replay upload form in the replay buffer, nothing shared");
        return;
    }
    SaveScrambler::GetProgramScrambler().Scramble(form);
    const std::string name = std::string(ContentsStorage::kPathPrefix) + m_DummyFileName;
    if (!m_Client.Storage().FileWrite(name, form.data(), static_cast<std::int32_t>(form.size()))) {
        Fail("ShareFile: the replay file could not be written");
        return;
    }
    // The share refers to the file by name, so the write above has to succeed first.
    const std::uint64_t call = m_Client.UserStats().FileShare(name);
    if (call == 0) {
        Fail("ShareFile: the share could not be started");
        return;
    }
    SetState(kStateSharing);
    m_ShareCall->Set(call, [this](const RemoteStorageFileShareResult_t& result, bool ioFailure) {
        OnFileShared(result, ioFailure);
    });
}

void SteamReplayUploader::OnFileShared(const RemoteStorageFileShareResult_t& result, bool ioFailure)
{
    if (ioFailure || result.m_eResult != middleware::client::kResultOk) {
        SetState(kStateFailed);
        return;
    }
    // The handle is stored before the attach starts, because AttachToMonthlyBoard reads it back
    // through GetUgcHandle.
    SetUgcHandle(result.m_hFile);
    SetState(kStateShared);
    AttachToMonthlyBoard();
}

void SteamReplayUploader::AttachToMonthlyBoard()
{
    ClientCallbacks::ScopedLock callbacks(m_Client.Callbacks());
    // The board handle is looked up now and not when the upload began, so a monthly board found
    // while the file was being shared is used.
    const std::uint64_t call = m_Client.UserStats().AttachLeaderboardUGC(
        m_Leaderboards.GetHandle(SteamLeaderboardDetails::kBoardMonthlyWins), GetUgcHandle());
    // A failed attach leaves the shared file's handle set; only the state tells that it is not on
    // the board.
    if (call == 0) {
        SetState(kStateFailed);
        return;
    }
    SetState(kStateAttaching);
    m_AttachCall->Set(call, [this](const LeaderboardUGCSet_t& result, bool ioFailure) {
        OnUgcAttached(result, ioFailure);
    });
}

void SteamReplayUploader::OnUgcAttached(const LeaderboardUGCSet_t& result, bool ioFailure)
{
    if (ioFailure || result.m_eResult != middleware::client::kResultOk) {
        SetState(kStateFailed);
        return;
    }
    SetState(kStateDone);
    // Reached only after a successful attach, so a failed upload leaves the previously remembered
    // monthly replay in place.
    m_Leaderboards.SetMonthlyReplayUgc(GetUgcHandle());
}

} // namespace application

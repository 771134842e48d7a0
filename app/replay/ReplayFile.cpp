/*
 * Keeps the current replay record and moves it between memory, the storage's files, the upload
 * form and finished downloads. Saving takes the front index entry, copies the record into the file
 * buffer and starts a storage request; loading runs the other way in two steps, LoadReplayData to
 * start the request and SetLoadReplayData once it is done. The storage works directly on the file
 * buffer, so the methods that change the buffer first ask IsFileBufferInUse. The record itself is
 * replaced, filled and freed under the record mutex.
 */
#include "app/replay/ReplayFile.h"

#include <algorithm>
#include <cstdio>

#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayDownloadSource.h"
#include "app/replay/ReplayUpload.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/save/SceneMode.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

ReplayFile& ReplayFile::GetInstance()
{
    static ReplayFile instance;
    return instance;
}

ReplayFile::ReplayFile()
{
    ClearWorkData();
    ClearIndex();
}

ReplayFile::~ReplayFile() { halde::DebugLogPrintf("> ReplayFile::~ReplayFile()\n"); }

std::string ReplayFile::MakeFileName(int slot)
{
    char name[32];
    // The mask keeps the number to two digits: kMissingSlot (255) gives "\REPLAYFF.INF".
    std::snprintf(name, sizeof name, "\\REPLAY%02X.INF", static_cast<unsigned>(slot) & 0xFFu);
    return name;
}

int ReplayFile::TakePendingCatchUpPasses() noexcept
{
    const int passes = m_PendingCatchUpPasses;
    m_PendingCatchUpPasses = 0;
    return passes;
}

bool ReplayFile::IsKeyRecordActive() const
{
    const OnlineMatching& matching = GetOnlineMatching();
    if (!IsOnlineRollingBack(matching)) return m_FlgKeyRecord;
    const auto frame = static_cast<std::uint32_t>(matching.GetSyncFrameCount());
    const bool afterBegin = m_FlgKeyRecordFromFirstFrame || m_KeyRecordBeginFrame < frame;
    // With a begin frame of 100 and an end frame of 200, frames 101 to 199 count. The begin test
    // is skipped when recording started before the sync, since "0 < frame" would lose frame 0.
    return m_FlgKeyRecord && afterBegin && frame < m_KeyRecordEndFrame;
}

void ReplayFile::ReplayKeyRecord(bool on)
{
    m_FlgKeyRecord = on;
    const OnlineMatching& matching = GetOnlineMatching();
    if (!IsInOnlineRoom(matching) || !matching.IsGameSyncRunning()) {
        // A recording begun before the sync runs has taken the sync's
        // frames from the first, frame 0 included: a rollback to any of them
        // records it again, and a window of an earlier match is gone.
        if (on) {
            m_FlgKeyRecordFromFirstFrame = true;
            m_KeyRecordEndFrame = std::numeric_limits<std::uint32_t>::max();
        }
        // Switching off here leaves the window as it was; the cleared switch alone stops the
        // recording.
        return;
    }
    const auto frame = static_cast<std::uint32_t>(matching.GetSyncFrameCount());
    if (on) {
        m_FlgKeyRecordFromFirstFrame = false;
        m_KeyRecordBeginFrame = frame;
        m_KeyRecordEndFrame = std::numeric_limits<std::uint32_t>::max();
        halde::DebugLogPrintf("> ReplayFile::ReplayKeyRecord(Begin) Frame: %u\n", frame);
    } else {
        m_KeyRecordEndFrame = frame;
        halde::DebugLogPrintf("> ReplayFile::ReplayKeyRecord(End): Frame: %u\n", frame);
    }
}

bool ReplayFile::IsRecordingMode()
{
    // A watched online match counts as playback, so this and IsPlaybackMode are never both true
    // for the same state.
    return CoinIndicator::GetInstance().GetSceneMode() == kSceneModeOnline && !GetOnlineMatching().IsWatchGameStart();
}

bool ReplayFile::IsPlaybackMode()
{
    return CoinIndicator::GetInstance().GetSceneMode() == kSceneModeReplay || GetOnlineMatching().IsWatchGameStart();
}

void ReplayFile::AllocRecord()
{
    // The new record is built before the lock is taken, so threads waiting for the mutex are not
    // held up by the allocation.
    auto record = std::make_unique<ReplayRecord>();
    std::lock_guard lock(m_RecordMutex);
    m_Record = std::move(record);
    m_RecordState = kRecordStateNone;
    m_RoundFrameCounters = {};
}

std::array<std::int32_t, 2> ReplayFile::GetRoundFrameCounters(int round) const
{
    if (round < 0 || round >= ReplayRecord::kRoundCount) return {0, 0};
    std::lock_guard lock(m_RecordMutex);
    return m_RoundFrameCounters[static_cast<std::size_t>(round)];
}

void ReplayFile::SetRoundFrameCounters(int round, std::array<std::int32_t, 2> counters)
{
    if (round < 0 || round >= ReplayRecord::kRoundCount) return;
    std::lock_guard lock(m_RecordMutex);
    m_RoundFrameCounters[static_cast<std::size_t>(round)] = counters;
}

void ReplayFile::FinalizeReplay()
{
    {
        std::lock_guard lock(m_RecordMutex);
        m_Record.reset();
        m_RecordState = kRecordStateNone;
    }
    ClearWorkData();
}

void ReplayFile::ClearWorkData()
{
    // A load still writes into the buffer until the storage is done with
    // it; it is released by the next ClearWorkData after that.
    if (!IsFileBufferInUse()) std::vector<std::uint8_t>().swap(m_FileBuffer);
    m_SaveTime = 0;
    m_RecordState = kRecordStateNone;
}

void ReplayFile::ResetReplayRoundData(int round)
{
    std::lock_guard lock(m_RecordMutex);
    if (round < 0 || round >= ReplayRecord::kRoundCount) {
        halde::DebugLogPrintf("[Check_Round_Safety] ResetReplayRoundData failed. round(%d)", round);
        return;
    }
    if (m_Record) m_Record->ClearRoundKeys(round);
}

bool ReplayFile::IsFileBufferInUse() const
{
    if (m_FileBufferRequest == ContentsStorage::kNoRequest) return false;
    std::int32_t result = 0;
    // Only a pending request holds the buffer; one that has ended, whether it succeeded or failed,
    // releases it.
    return ContentsStorage::GetInstance().GetRequestResult(m_FileBufferRequest, result) ==
           ContentsStorage::RequestState::kPending;
}

void ReplayFile::WriteReplayData()
{
    // The entry for this record must already be at the front of the index, because its slot alone
    // decides between upload form and file.
    if (m_Index.empty() || IsFileBufferInUse()) return;
    const int slot = m_Index.front().m_Slot;
    if (slot == ReplayIndexEntry::kUploadSlot) {
        std::lock_guard lock(m_RecordMutex);
        if (!m_Record) return;
        // The form stays in the buffer: the uploader takes it from there.
        m_FileBuffer = ReplayUpload::BuildForm(*m_Record, GetSteamServerFileTime(),
                                               middleware::client::Client::GetInstance().User().GetSteamID());
        return;
    }
    {
        std::lock_guard lock(m_RecordMutex);
        if (!m_Record) return;
        // Copying and freeing happen under one lock, so another thread that takes the mutex finds
        // either the whole record or none.
        m_FileBuffer = m_Record->GetBytes();
        m_Record.reset();
        m_RecordState = kRecordStateNone;
    }
    // Padding comes before data() is taken below, since growing the vector may move its bytes and
    // the storage is given a plain pointer.
    PadFileBuffer();
    m_FileBufferRequest = SaveToStorage(m_FileBuffer.data(), kFileSize, MakeFileName(slot), "");
}

void ReplayFile::PadFileBuffer()
{
    if (IsFileBufferInUse()) return;
    m_FileBuffer.resize(kFileSize, 0);
}

void ReplayFile::DeleteReplayFile()
{
    // DeleteEntry sets the current slot, so it has to run before this for the file to match the
    // removed entry.
    if (m_CurrentSlot == ReplayIndexEntry::kUploadSlot) return;
    if (!CoinIndicator::GetInstance().IsAutoSave()) return;
    ContentsStorage::GetInstance().DeleteContents(MakeFileName(m_CurrentSlot));
}

void ReplayFile::LoadReplayData(int position)
{
    if (IsFileBufferInUse()) return;
    const bool exists = position >= 0 && static_cast<std::size_t>(position) < m_Index.size();
    // A position outside the index still starts a load, of slot 255, instead of returning early.
    const int slot = exists ? m_Index[static_cast<std::size_t>(position)].m_Slot : kMissingSlot;
    // Emptying the buffer first makes PadFileBuffer fill all kFileSize bytes with zeros, so
    // nothing of an earlier file remains under the bytes that are read.
    ClearWorkData();
    PadFileBuffer();
    m_FileBufferRequest = LoadFromStorage(m_FileBuffer.data(), kFileSize, MakeFileName(slot));
}

void ReplayFile::SetLoadReplayData()
{
    // While the load is pending nothing changes and the old record stays, so the call can be
    // repeated later.
    if (IsFileBufferInUse()) return;
    // AllocRecord takes the record mutex itself, and the mutex is not recursive, so it has to run
    // before the lock below.
    AllocRecord();
    {
        std::lock_guard lock(m_RecordMutex);
        m_Record->AssignBytes(m_FileBuffer);
    }
    ClearWorkData();
}

void ReplayFile::SetDownloadData()
{
    std::optional<ReplayDownload> download;
    if (m_DownloadSource) download = m_DownloadSource->TakeDownload();
    AllocRecord();
    // Without a finished download the record has still been replaced by a zeroed one, while the
    // save time keeps its value.
    if (!download) return;
    {
        std::lock_guard lock(m_RecordMutex);
        *m_Record = std::move(download->m_Record);
    }
    m_SaveTime = download->m_UploadTime;
}

void ReplayFile::SetUploadData() { m_SaveTime = GetOnlineMatching().GetReplayUploadPermitTime(); }

ReplayDownloadSource* ReplayFile::SetDownloadSource(ReplayDownloadSource* source) noexcept
{
    // Handing back the previous source lets a caller put it back later.
    return std::exchange(m_DownloadSource, source);
}

} // namespace application

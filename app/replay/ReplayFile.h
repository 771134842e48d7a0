#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/replay/ReplayIndexEntry.h"
#include "app/replay/ReplayRecord.h"

namespace application {

class KeyValueMap;
class ReplayDownloadSource;

// The replay store: the current replay record (recorded, played back or
// watched), the replay index shown in the replay menu, the file buffer
// through which records travel to and from the contents storage and the
// online service, and the key recording switch.
//
// A replay file ("\REPLAY" + the slot as two hex digits + ".INF") is the
// record followed by zero bytes, kFileSize bytes in all. The index reaches
// the progress file as its keys (SaveIndex, LoadIndex): for the entry at
// position P, "R%02X" the slot, "R%02X_VER" the version, "R%02X_TH" and
// "R%02X_TL" the upper and lower halves of the save time, "R%02XAv%d%d" the
// avatar of side, member.
//
// Threads: the game thread, except the record, which the online layer's
// threads also read and write under the record mutex.
class ReplayFile {
public:
    static constexpr std::uint32_t kFileSize = 733184;
    static_assert(kFileSize >= ReplayRecord::kSize);
    // Local entries: slots 0..49, and the index takes at most that many.
    static constexpr int kMaxLocalEntries = 50;
    // The slot whose file a load of a missing index position reads.
    static constexpr int kMissingSlot = 255;

    // Record states that the online layer reads before it sends the teams
    // (above kRecordStateNone) and the rounds (above kRecordStateTeams).
    enum RecordState : std::int32_t {
        kRecordStateNone = 0,
        kRecordStateTeams = 2,
        kRecordStateRounds = 3,
    };

    static ReplayFile& GetInstance();

    ReplayFile(const ReplayFile&) = delete;
    ReplayFile& operator=(const ReplayFile&) = delete;

    // The file name of a slot: its low byte as two upper-case hex digits
    // (0 gives "\REPLAY00.INF", 49 "\REPLAY31.INF").
    static std::string MakeFileName(int slot);
    static constexpr bool IsLocalSlot(int slot) noexcept { return slot >= 0 && slot < kMaxLocalEntries; }

    // Returns the pending catch-up pass count and sets it to 0, so that each
    // request is run once. Game thread only.
    int TakePendingCatchUpPasses() noexcept;

    void SetPendingCatchUpPasses(int passes) noexcept { m_PendingCatchUpPasses = passes; }

    // The record mutex: the record is read and written under it while the
    // online layer's threads may reach it. Not recursive.
    std::mutex& GetRecordMutex() noexcept { return m_RecordMutex; }
    // The current record; null when none is allocated. Hold the mutex while
    // using it where another thread may free it.
    ReplayRecord* GetRecord() noexcept { return m_Record.get(); }
    const ReplayRecord* GetRecord() const noexcept { return m_Record.get(); }

    // Whether this frame's keys are recorded or played: the recording
    // switch; while a rollback re-simulates frames, also the sync frame
    // lying strictly between the frames at which recording started and
    // ended (unsigned), so that a re-simulated round edge records nothing.
    // A recording switched on before the sync ran takes every sync frame
    // up to its end, frame 0 included.
    bool IsKeyRecordActive() const;
    // Switches key recording on or off; while the game sync of an online
    // room runs, the sync frame becomes the begin frame (the end frame
    // 0xFFFFFFFF) or the end frame. Switched on outside a running sync, the
    // window opens before the sync's first frame and has no end.
    void ReplayKeyRecord(bool on);

    // --- What the program does with the record --------------------------------
    // Recording: an online match (scene mode 8) that is not being watched.
    static bool IsRecordingMode();
    // Playback: a replay (scene mode 9) or a watched match.
    static bool IsPlaybackMode();

    std::int32_t GetRecordState() const noexcept { return m_RecordState; }
    void SetRecordState(std::int32_t state) noexcept { m_RecordState = state; }
    // The recording switch alone, as the watch-game host asks it between
    // frames.
    bool IsKeyRecordOn() const noexcept { return m_FlgKeyRecord; }
    // Per round (0..4), the frames each side stored when the round's
    // recording ended; {0, 0} for a round not recorded (or outside 0..4).
    // The watch-game host streams a finished round up to the larger one.
    // Cleared with each new record.
    std::array<std::int32_t, 2> GetRoundFrameCounters(int round) const;
    void SetRoundFrameCounters(int round, std::array<std::int32_t, 2> counters);
    bool IsWatchGamePaused() const noexcept { return m_FlgWatchGamePaused; }
    void SetWatchGamePaused(bool paused) noexcept { m_FlgWatchGamePaused = paused; }

    // --- Record -------------------------------------------------------------
    // Replaces the record by a new one of zero bytes; the state becomes 0.
    void AllocRecord();
    // Frees the record, then ClearWorkData.
    void FinalizeReplay();
    // Releases the file buffer (unless a storage request still works on
    // it), the save time and the record state.
    void ClearWorkData();
    // Zeroes the key entries of round 0..4; another round is logged and
    // changes nothing.
    void ResetReplayRoundData(int round);
    // A new record for a match: stage id four blanks, no members, each
    // round's remaining member counts 3 (0 while the online layer has
    // watch-game data, which also clears the catch-up request and the
    // paused flag), no keys.
    void InitRecord();
    // The record's round time from the room's settings, the two fighters'
    // names and the stage id (its first four characters, blanks after a
    // shorter one).
    void SetOnlineInfoData(std::string_view stageId);
    // The start of a recorded match: InitRecord, then SetOnlineInfoData.
    // Nothing outside recording.
    void InitRecordGame(std::string_view stageId);

    // --- Playback answers (scene mode 9) --------------------------------------
    // Who won round roundCount - 1 by the next round's remaining member
    // counts: {0, 1} when side 0 kept its count, {1, 0} when side 1 did;
    // none in the final round, in round 5, when neither kept it, without a
    // record, or for a round outside 1..5 (logged).
    std::optional<std::pair<int, int>> GetRoundResult(int roundCount) const;
    // The round count is the record's final round + 1; false without one.
    bool IsFinalRound(int roundCount) const;

    // --- Watch-game pacing -----------------------------------------------------
    // Whether a watched match must wait this frame: round number (from 1),
    // play speed and the larger frame index the two fighters have played.
    // The answer becomes the paused flag; each change is logged once.
    bool WatchGamePause(int roundNumber, int playSpeed, std::uint32_t playedFrames);
    // Whether the round with this index must wait for its data to arrive.
    bool WatchGameNextRoundPlayCheck(int round) const;
    // Whether the current round must wait before it starts: fewer than
    // play speed + 10 of its frames have arrived.
    bool WatchGameNowRoundStartCheck(int roundNumber, int playSpeed) const;
    // A request to run frames - 1 catch-up passes at the next watched frame
    // (none without a count), at most kMaxCatchUpPasses: a second of frames,
    // far more than a watcher falls behind between two requests, and a
    // bound on the time one frame can take whatever a script asks.
    static constexpr int kMaxCatchUpPasses = 60;
    void ReplayAdvanceFrame(std::optional<int> frames) noexcept;

    // --- Index --------------------------------------------------------------
    const std::deque<ReplayIndexEntry>& GetIndex() const noexcept { return m_Index; }
    void ClearIndex() noexcept { m_Index.clear(); }
    // Adds an entry for the record at the front: with upload the upload
    // slot; with keepSlot the current slot when it is a local slot that no
    // entry uses; otherwise the lowest free slot. A local entry is refused
    // while 50 entries exist. False, changing nothing, when refused or
    // without a record.
    bool EntryReplayData(bool keepSlot, bool upload);
    // Position -1: the current slot becomes the upload slot and the first
    // upload entry goes. Positions 0..49 below the count: the current slot
    // becomes that entry's slot and the entry goes. Others: nothing.
    void DeleteEntry(int position);
    // Sets the entry's save time (the service's clock when time is 0) and
    // its local date.
    static void FillSaveTime(std::uint64_t time, ReplayIndexEntry& entry);
    // Rebuilds the index from the progress keys, unless the storage has a
    // request pending or its last result was not a success.
    void LoadIndex(const KeyValueMap& progress);
    // Adds the keys of the local entries, numbered 0.. in index order.
    void SaveIndex(KeyValueMap& progress);
    // Position of the first entry whose save time is the store's; -1 none.
    int ExistReplayFile() const noexcept;

    // --- Files and the online service ---------------------------------------
    // For the front entry: a local slot moves the record into the file
    // buffer and asks the storage to save it as the slot's file; the upload
    // slot builds the upload form in the file buffer and keeps the record.
    void WriteReplayData();
    // Makes the file buffer exactly kFileSize bytes long.
    void PadFileBuffer();
    // Asks the storage to delete the current slot's file (none for the
    // upload slot).
    void DeleteReplayFile();
    // Asks the storage to read the file of the entry at position (slot 255
    // for a missing position) into the file buffer.
    void LoadReplayData(int position);
    // A new record from the file buffer's first bytes, then ClearWorkData.
    void SetLoadReplayData();
    // A new record, filled from the download source's finished download
    // when there is one (its upload time becomes the save time).
    void SetDownloadData();
    // The save time becomes the upload-permit time the online layer keeps.
    void SetUploadData();

    const std::vector<std::uint8_t>& GetFileBuffer() const noexcept { return m_FileBuffer; }
    std::uint64_t GetSaveTime() const noexcept { return m_SaveTime; }
    void SetSaveTime(std::uint64_t time) noexcept { m_SaveTime = time; }
    std::int32_t GetCurrentSlot() const noexcept { return m_CurrentSlot; }

    // The online layer's ranking browse, which the program's start sets.
    // Returns the source it replaces.
    ReplayDownloadSource* SetDownloadSource(ReplayDownloadSource* source) noexcept;

    // --- Validation ---------------------------------------------------------
    // True when the record may not be played; the reason goes to the log.
    bool CheckReplayData() const;
    // Logs the lines of a failure code (0..7) and answers true.
    static bool ReportFailReplayData(const ReplayRecord* record, int code);

private:
    ReplayFile();
    ~ReplayFile();

    // A storage request accepted for the file buffer still works on it.
    bool IsFileBufferInUse() const;
    int FindFreeSlot() const noexcept;
    bool IsSlotUsed(int slot) const noexcept;

    mutable std::mutex m_RecordMutex;
    std::unique_ptr<ReplayRecord> m_Record;
    std::deque<ReplayIndexEntry> m_Index;
    bool m_FlgKeyRecord = false;
    std::uint32_t m_KeyRecordBeginFrame = 0;
    // The window opens before the sync's first frame (recording began
    // before the sync ran): no begin frame bounds it.
    bool m_FlgKeyRecordFromFirstFrame = true;
    std::uint32_t m_KeyRecordEndFrame = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint8_t> m_FileBuffer;
    std::uint32_t m_FileBufferRequest = 0;
    std::uint64_t m_SaveTime = 0;
    std::int32_t m_CurrentSlot = 0;
    std::int32_t m_RecordState = kRecordStateNone;
    std::array<std::array<std::int32_t, 2>, ReplayRecord::kRoundCount> m_RoundFrameCounters{}; // under m_RecordMutex
    int m_PendingCatchUpPasses = 0;
    bool m_FlgWatchGamePaused = false;
    ReplayDownloadSource* m_DownloadSource = nullptr;
};

} // namespace application

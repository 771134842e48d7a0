#pragma once

#include <cstdint>
#include <limits>
#include <mutex>

#include "app/replay/ReplayRecord.h"

namespace application {

class KeyValueMap;

// The replay singleton: the current replay record with its mutex, the key
// recording switch, and the catch-up passes that replay fast-forward asks
// for (the next frame runs them).
class ReplayFile {
public:
    static ReplayFile& GetInstance();

    ReplayFile(const ReplayFile&) = delete;
    ReplayFile& operator=(const ReplayFile&) = delete;

    // Returns the pending catch-up pass count and sets it to 0, so that each
    // request is run once. Game thread only.
    int TakePendingCatchUpPasses() noexcept;

    void SetPendingCatchUpPasses(int passes) noexcept { m_PendingCatchUpPasses = passes; }

    // The replay-record mutex: the key area is read and written under it
    // (the online layer's threads read it too).
    std::recursive_mutex& GetRecordMutex() noexcept { return m_RecordMutex; }
    ReplayRecord& GetRecord() noexcept { return m_Record; }

    // Whether this frame's keys are recorded: the recording switch, and in
    // an online game also the confirmed frame lying strictly between the
    // frames at which recording started and ended, so that frames
    // re-simulated by a rollback are not recorded twice.
    bool IsKeyRecordActive() const;
    // Starts or ends key recording; in an online game the confirmed frame
    // becomes the begin or the end frame.
    void ReplayKeyRecord(bool on);

    // The replay index as keys of the progress file: SaveIndex adds them to
    // the progress key map, LoadIndex rebuilds the index from it. The index
    // comes with the replay store; until then there is nothing to add or read.
    void SaveIndex(KeyValueMap& progress);
    void LoadIndex(const KeyValueMap& progress);

private:
    ReplayFile() = default;

    int m_PendingCatchUpPasses = 0;

    std::recursive_mutex m_RecordMutex;
    ReplayRecord m_Record;
    bool m_FlgKeyRecord = false;
    std::int32_t m_KeyRecordBeginFrame = -1;
    std::int32_t m_KeyRecordEndFrame = std::numeric_limits<std::int32_t>::max();
};

} // namespace application

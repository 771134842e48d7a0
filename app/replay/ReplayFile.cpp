#include "app/replay/ReplayFile.h"

#include "app/online/OnlineMatching.h"

namespace application {

namespace {

bool IsInOnlineGame(const OnlineMatching& matching) { return IsInOnlineRoom(matching) && matching.IsInGame(); }

} // namespace

ReplayFile& ReplayFile::GetInstance()
{
    static ReplayFile instance;
    return instance;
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
    if (!IsInOnlineGame(matching)) return m_FlgKeyRecord;
    const std::int32_t confirmed = matching.GetConfirmedFrame();
    return m_FlgKeyRecord && m_KeyRecordBeginFrame < confirmed && confirmed < m_KeyRecordEndFrame;
}

void ReplayFile::ReplayKeyRecord(bool on)
{
    m_FlgKeyRecord = on;
    const OnlineMatching& matching = GetOnlineMatching();
    if (!IsInOnlineGame(matching)) return;
    if (on) {
        m_KeyRecordBeginFrame = matching.GetConfirmedFrame();
        m_KeyRecordEndFrame = std::numeric_limits<std::int32_t>::max();
    } else {
        m_KeyRecordEndFrame = matching.GetConfirmedFrame();
    }
}

void ReplayFile::SaveIndex(KeyValueMap& /*progress*/) {}

void ReplayFile::LoadIndex(const KeyValueMap& /*progress*/) {}

} // namespace application

#include "app/replay/ReplayFile.h"

namespace application {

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

} // namespace application

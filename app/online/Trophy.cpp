/*
 * Records achievement requests in order of arrival and refuses them while the busy flag is set.
 */
#include "app/online/Trophy.h"

namespace application {

Trophy& Trophy::GetInstance()
{
    static Trophy instance;
    return instance;
}

bool Trophy::Unlock(int kind, int value)
{
    // Tested before the busy flag, so kind 18 returns true even while busy.
    if (kind > kLastKind) return true;
    if (m_FlgBusy) {
        m_LastError = kErrorBusy;
        return false;
    }
    m_LastError = 0;
    m_Requests.push_back({kind, value});
    if (kind == kKindUnlockAll) m_FlgAllUnlocked = true;
    return true;
}

void Trophy::ResetForTesting()
{
    m_FlgBusy = false;
    m_LastError = 0;
    m_Requests.clear();
    m_FlgAllUnlocked = false;
}

} // namespace application

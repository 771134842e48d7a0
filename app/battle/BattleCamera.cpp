#include "app/battle/BattleCamera.h"

namespace application {

BattleCamera& BattleCamera::GetInstance()
{
    static BattleCamera instance;
    return instance;
}

void BattleCamera::RequestZoom(float scale, std::uint8_t focusMask, std::int16_t time, int duration, int hold)
{
    m_LastZoomRequest = {scale, focusMask, time, duration, hold};
    ++m_ZoomRequestCount;
}

void BattleCamera::ClearZoomRequests() noexcept
{
    m_LastZoomRequest = {};
    m_ZoomRequestCount = 0;
}

} // namespace application

#include "app/battle/BattleCamera.h"

#include <algorithm>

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

void BattleCamera::Reset(float x, float y, float z) noexcept
{
    m_Focus = {std::clamp(x, -kFocusLimitX, kFocusLimitX), y, z};
}

} // namespace application

#include "app/battle/BattleCamera.h"

#include <algorithm>

namespace application {

BattleCamera& BattleCamera::GetInstance()
{
    static BattleCamera instance;
    return instance;
}

BattleCamera::QuakeRecord& BattleCamera::GetFirstQuake()
{
    static QuakeRecord record;
    return record;
}

BattleCamera::QuakeRecord& BattleCamera::GetSecondQuake()
{
    static QuakeRecord record;
    return record;
}

void BattleCamera::StartQuake(QuakeRecord& record, float strength, float spread, int frames, float extra)
{
    const int starts = record.m_StartCount + 1;
    record = {strength, spread, frames, extra, starts};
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
    m_TrackFixFrameCount = 0;
    GetFirstQuake() = {};
    GetSecondQuake() = {};
}

void BattleCamera::Reset(float x, float y, float z) noexcept
{
    m_Focus = {std::clamp(x, -kFocusLimitX, kFocusLimitX), y, z};
}

} // namespace application

#include "app/core/PresentPacingCheck.h"

#include <algorithm>

#include "halde/HdDebuggerLog.h"

namespace application {

void PresentPacingCheck::Restart() noexcept
{
    m_Count = 0;
    m_FlgSelfPacingNeeded = false;
}

void PresentPacingCheck::AddPresentedFrame(std::int64_t milliseconds) noexcept
{
    if (!IsMeasuring()) return;
    m_Frames[m_Count++] = milliseconds;
    if (IsMeasuring()) return;

    std::array<std::int64_t, kWindowFrames> sorted = m_Frames;
    std::nth_element(sorted.begin(), sorted.begin() + kWindowFrames / 2, sorted.end());
    const std::int64_t median = sorted[kWindowFrames / 2];
    m_FlgSelfPacingNeeded = median < kPacedFrameMs;
    halde::DebugLogPrintf("> Renderer: presents %s frames (median frame %lld ms)\n",
                          m_FlgSelfPacingNeeded ? "do not pace" : "pace", static_cast<long long>(median));
}

} // namespace application

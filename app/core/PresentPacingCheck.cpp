#include "app/core/PresentPacingCheck.h"

#include <cmath>

#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"

namespace application {

void PresentPacingCheck::Restart() noexcept
{
    m_FlgMeasuring = true;
    m_MeasuredFrames = 0;
    m_TellingFrames = 0;
    m_WaitingFrames = 0;
    m_RateFrames = -1;
}

void PresentPacingCheck::Forget() noexcept
{
    Restart();
    m_Decision = Decision::kUndecided;
}

void PresentPacingCheck::SetLoadsPending(bool pending) noexcept
{
    // Loads change what is drawn and how much: the display is looked at
    // again once they are done.
    if (m_FlgLoadsPending && !pending) Restart();
    m_FlgLoadsPending = pending;
    if (pending) m_RateFrames = -1;
}

void PresentPacingCheck::AddUnpresentedFrame() noexcept
{
    m_FlgPreviousPresented = false;
    m_RateFrames = -1;
}

void PresentPacingCheck::AddPresentedFrame(const PresentedFrame& frame)
{
    if (m_FlgMeasuring && !m_FlgLoadsPending && m_FlgPreviousPresented) Measure(frame);
    m_FlgPreviousPresented = true;
    WatchRate(frame);
}

// A present that waits for the display returns at the next refresh: it takes
// what the frame left of the period, and the frame lasts the period. One that
// does not wait takes only the driver's own time, whatever the frame left;
// where that is long (a software renderer draws the whole frame in its
// present) the frame still ends early.
void PresentPacingCheck::Measure(const PresentedFrame& frame)
{
    ++m_MeasuredFrames;
    const std::int64_t timeLeft = kFramePeriodUs - frame.m_BeforePresent;
    if (timeLeft >= kMinTimeLeftUs) {
        ++m_TellingFrames;
        const std::int64_t span = frame.m_BeforePresent + frame.m_InsidePresent;
        if (2 * frame.m_InsidePresent >= timeLeft && span >= kFramePeriodUs - kPeriodToleranceUs) ++m_WaitingFrames;
    }
    if (m_TellingFrames >= kWindowFrames || m_MeasuredFrames >= kMaxMeasuredFrames) Decide();
}

// The majority of a window of telling frames decides. With fewer, the
// decision made before on a whole window stands; a loop without one paces
// itself, which is right without vertical sync and costs only evenness with
// it.
void PresentPacingCheck::Decide()
{
    m_FlgMeasuring = false;
    const bool enough = m_TellingFrames >= kWindowFrames;
    Decision decision = enough && m_WaitingFrames * 2 > m_TellingFrames ? Decision::kPresentsPace : Decision::kSelfPace;
    if (!enough && m_Decision != Decision::kUndecided) decision = m_Decision;
    m_Decision = decision;
    if (decision == m_ReportedDecision) return;
    // The first decision is said to whoever reads the log; a display that
    // keeps changing it (one that refuses vertical sync may let presents
    // wait now and then) would say it again every few seconds, so the
    // changes are display details.
    const std::uint32_t category =
        m_ReportedDecision == Decision::kUndecided ? halde::kLogCategoryDefault : halde::kLogCategoryDisplay;
    m_ReportedDecision = decision;
    const char* what = decision == Decision::kPresentsPace
                           ? "presents pace frames"
                           : "presents do not pace frames, the game thread paces itself";
    if (!enough) {
        halde::DebugLogPrintfCategory("> Renderer: %s (%d of %d frames fast enough to tell, too few)\n", category,
                                      what, m_TellingFrames, m_MeasuredFrames);
    } else {
        halde::DebugLogPrintfCategory("> Renderer: %s (%d of %d measured presents waited for the display)\n",
                                      category, what, m_WaitingFrames, m_TellingFrames);
    }
}

// Watched only while a decision is in force and nothing loads: a rate off 60
// per second for a whole window means the decision no longer fits the
// display, and the loop falls back to its neutral pacing while it measures.
void PresentPacingCheck::WatchRate(const PresentedFrame& frame)
{
    if (m_FlgMeasuring || m_FlgLoadsPending || m_Decision == Decision::kUndecided) {
        m_RateFrames = -1;
        return;
    }
    if (m_RateFrames < 0) {
        m_RateFrames = 0;
        m_RateWindowStart = frame.m_PresentEnd;
        return;
    }
    ++m_RateFrames;
    const std::int64_t span = frame.m_PresentEnd - m_RateWindowStart;
    if (span < kRateWindowUs) return;
    const double rate = static_cast<double>(m_RateFrames) * 1'000'000.0 / static_cast<double>(span);
    m_RateFrames = 0;
    m_RateWindowStart = frame.m_PresentEnd;
    if (std::abs(rate - kTargetRate) > kRateTolerance) Forget();
}

} // namespace application

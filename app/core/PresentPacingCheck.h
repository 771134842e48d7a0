#pragma once

#include <cstdint>

namespace application {

// Tells from measurement whether presenting a frame paces the frame loop.
// With vertical sync a present waits for the display: once the loop draws
// faster than the display refreshes, each present call blocks for the rest
// of the refresh interval. Without it (virtual displays, some drivers and
// compositors) a present returns at once and the loop must pace itself.
//
// The check therefore looks at the time spent inside the present call, never
// at the length of whole frames: a frame that loads or sets up a scene is
// slow whether or not presents wait, which says nothing about the display.
// Only frames that load nothing are measured, and only those that leave
// enough of a frame period before their present for a wait to show.
//
// The decision is not final. It is made afresh once loads have completed,
// when the caller forgets it (after a device reset or display-mode change),
// and when the rate of presented frames leaves 60 per second by more than a
// few percent for a second (a display that paces at another rate, a
// compositor that stops pacing). The first decision writes one line of the
// log's default category; every later change writes one of its display
// category, which an ordinary start leaves out.
class PresentPacingCheck {
public:
    enum class Decision {
        kUndecided,   // nothing measured yet: the loop spins to the period after presents
        kPresentsPace, // presents wait for the display
        kSelfPace,    // presents return at once: the loop sleeps to its frame deadlines
    };

    // One presented frame, in microseconds of a monotonic clock.
    struct PresentedFrame {
        std::int64_t m_PresentEnd = 0;     // when the present call returned
        std::int64_t m_BeforePresent = 0;  // from the frame's start to the present call
        std::int64_t m_InsidePresent = 0;  // spent inside the present call
    };

    static constexpr std::int64_t kFramePeriodUs = 16'667;
    // Frames whose present can show a wait that a decision needs: a few
    // presents that happened to wait (a driver's queue filling up, a frame
    // that met a refresh by chance) must not turn the loop's own pacing off.
    static constexpr int kWindowFrames = 30;
    // Measured frames after which the check stops measuring however few of
    // them could tell: a loop too slow to leave time before its presents
    // must not keep measuring for ever. With fewer than a window of telling
    // frames the loop paces itself (or keeps a decision made before on a
    // whole window).
    static constexpr int kMaxMeasuredFrames = 4 * kWindowFrames;
    // A present called with less of the period left says nothing: a wait
    // for the display would be too short to tell from the driver's own work.
    static constexpr std::int64_t kMinTimeLeftUs = 6'000;
    // A frame whose present waited lasts the period from its start, less
    // the loop's own spin or sleep before it and the clock's jitter.
    static constexpr std::int64_t kPeriodToleranceUs = 2'000;
    // The rate of presented frames is looked at over this long...
    static constexpr std::int64_t kRateWindowUs = 1'000'000;
    // ...and may leave 60 per second by this many frames per second.
    static constexpr double kTargetRate = 60.0;
    static constexpr double kRateTolerance = 3.0;

    // Measures afresh; the decision holds until the new one is made.
    void Restart() noexcept;
    // Measures afresh and drops the decision meanwhile: presentation may have
    // changed entirely (a device reset, a display-mode change) or the
    // decision was seen to be wrong.
    void Forget() noexcept;

    // Once a frame, before its present: whether loads are pending. The frames
    // of a load are not measured; the end of a load measures afresh.
    void SetLoadsPending(bool pending) noexcept;
    void AddPresentedFrame(const PresentedFrame& frame);
    // A frame that was simulated but not presented: the next present follows
    // no recent one, so what it does says nothing.
    void AddUnpresentedFrame() noexcept;

    Decision GetDecision() const noexcept { return m_Decision; }
    bool IsMeasuring() const noexcept { return m_FlgMeasuring; }
    bool IsSelfPacingNeeded() const noexcept { return m_Decision == Decision::kSelfPace; }
    bool DoPresentsPace() const noexcept { return m_Decision == Decision::kPresentsPace; }

private:
    void Measure(const PresentedFrame& frame);
    void Decide();
    void WatchRate(const PresentedFrame& frame);

    Decision m_Decision = Decision::kUndecided;
    // The decision the last line reported, kept when the decision is forgotten
    // so that making the same one again writes nothing; undecided until the
    // first line.
    Decision m_ReportedDecision = Decision::kUndecided;
    bool m_FlgMeasuring = true;
    int m_MeasuredFrames = 0;
    int m_TellingFrames = 0; // measured frames that left time for a wait
    int m_WaitingFrames = 0; // telling frames whose present waited
    bool m_FlgLoadsPending = false;
    bool m_FlgPreviousPresented = false;
    // Presented frames since the rate window began; -1 while none is open.
    int m_RateFrames = -1;
    std::int64_t m_RateWindowStart = 0;
};

} // namespace application

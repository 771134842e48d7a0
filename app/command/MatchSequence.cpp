#include "app/command/MatchSequence.h"

#include <algorithm>

#include "app/command/AvatarOpHistory.h"
#include "app/command/CommandStroke.h"
#include "app/command/RapidFireRates.h"

namespace application::command_table_detail {

namespace {

// Frames are 64-bit here so that start + span and the windows never wrap.
// Every frame from kFrameBeyondHistory on reads the same empty words, so a
// condition's answer there is the answer at kFrameBeyondHistory: walks that
// reach it finish at once instead of counting through up to 2^32 frames.
constexpr std::uint64_t kBeyond = CommandPatternConstants::kFrameBeyondHistory;

class SequenceMatcher {
public:
    SequenceMatcher(const AvatarOpHistory& history, bool mirror) : m_History(history), m_FlgMirror(mirror) {}

    bool Test(const MatchExpression& expression, std::uint64_t frame) const
    {
        return expression.Test(m_History, m_FlgMirror, static_cast<std::uint32_t>(std::min(frame, kBeyond)));
    }

    // Moves frame back until the expression holds; false when it does not
    // hold at limit or before.
    bool Find(const MatchExpression& expression, std::uint64_t& frame, std::uint64_t limit) const
    {
        while (!Test(expression, frame)) {
            if (frame >= limit || frame >= kBeyond) return false;
            ++frame;
        }
        return true;
    }

    // The expression holds at every frame after frame within the window, all
    // of them at end or before.
    bool Hold(const MatchExpression& expression, std::uint64_t& frame, std::uint32_t window, std::uint64_t end) const
    {
        if (window <= 1) return true;
        const std::uint64_t last = frame + window - 1;
        if (last > end) return false;
        for (std::uint64_t f = frame + 1; f <= std::min(last, kBeyond); ++f) {
            if (!Test(expression, f)) return false;
        }
        frame = last;
        return true;
    }

    // Counts the frames of the window in which the step is pressed again
    // against the rate (presses per second) it asks for.
    bool Rapid(const MatchExpression& expression, std::uint64_t& frame, std::uint32_t window, std::uint64_t end) const
    {
        const std::uint64_t limit = std::min(frame + window, end);
        std::uint64_t total = 1;
        std::uint64_t hits = 1;
        while (frame < limit) {
            if (frame + 1 >= kBeyond) {
                const std::uint64_t rest = limit - frame;
                total += rest;
                if (Test(expression, kBeyond)) hits += rest;
                frame = limit;
                break;
            }
            ++frame;
            ++total;
            if (Test(expression, frame)) ++hits;
        }
        const RapidFireRates& rates = GetRapidFireRates();
        const float rate = expression.IsWeakRapidStep() ? rates.m_Weak : rates.m_Strong;
        // Single precision on both sides, as the rates are kept.
        return !(rate / 60.0f > static_cast<float>(hits) / static_cast<float>(total));
    }

    // Takes the step at the oldest frame of its run.
    void ExtendRun(const MatchExpression& expression, std::uint64_t& frame, std::uint64_t totalFrames) const
    {
        while (frame + 1 < totalFrames) {
            if (frame + 1 >= kBeyond) {
                if (Test(expression, kBeyond)) frame = totalFrames - 1;
                return;
            }
            if (!Test(expression, frame + 1)) return;
            ++frame;
        }
    }

    std::uint32_t GetDirectionByte(std::uint64_t frame) const
    {
        return m_History.GetWord(static_cast<std::uint32_t>(frame)) & CommandPatternConstants::kDirectionBits;
    }

private:
    const AvatarOpHistory& m_History;
    bool m_FlgMirror;
};

} // namespace

bool MatchSequence(const CommandStroke& stroke, const AvatarOpHistory& history, bool mirror, std::uint32_t start,
                   std::uint32_t span)
{
    const SequenceMatcher matcher(history, mirror);
    const std::vector<CommandStroke::Step>& steps = stroke.GetSteps();
    const std::uint64_t end = static_cast<std::uint64_t>(start) + span;
    // The run of a plain step is bounded by the stroke's total frames as an
    // absolute frame, not by start + total: the command timing that players
    // and recorded replays rely on was tuned with this bound.
    const std::uint64_t totalFrames = stroke.GetTotalFrames();
    std::uint64_t frame = start;
    // The newest step must hold exactly at start; the others anywhere up to
    // start + span.
    std::uint64_t limit = start;

    for (std::size_t index = 0; index < steps.size(); ++index) {
        const CommandStroke::Step& step = steps[index];
        const MatchExpression& expression = *step.m_Expression;
        if (!matcher.Find(expression, frame, limit)) return false;
        limit = end;

        if (expression.IsHoldStep()) {
            if (!matcher.Hold(expression, frame, step.m_Window, end)) return false;
        } else if (expression.IsWeakRapidStep() || expression.IsStrongRapidStep()) {
            if (!matcher.Rapid(expression, frame, step.m_Window, end)) return false;
        } else {
            matcher.ExtendRun(expression, frame, totalFrames);
            // A button pressed while a direction is held: the earlier
            // (direction) step must hold at that same frame. In 2,3,6,p the
            // held 6 is the step 6; 2,3,6p never matches with 6 held, as the
            // step 3 cannot hold in the same frame.
            if (expression.IsButtonPress() && frame < kBeyond && matcher.GetDirectionByte(frame) != 0 &&
                index + 1 < steps.size()) {
                const MatchExpression& next = *steps[index + 1].m_Expression;
                if (!next.IsButtonPress() && !matcher.Test(next, frame)) return false;
            }
        }
        if (step.m_FlgBar) ++frame;
    }
    return true;
}

} // namespace application::command_table_detail

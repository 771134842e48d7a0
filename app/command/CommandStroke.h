#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/command/MatchExpression.h"

namespace application {

struct AiInputQueue;

// A command's input stroke, parsed once from its text: steps separated by
// "," (or "|": the earlier step at least one frame further back), each a tree
// of input conditions with a frame window ("[n]" sets it for the steps that
// follow, "[|n]" also sets the bar). Stored newest step first, as the
// matcher walks back through the history. Immutable once parsed.
class CommandStroke {
public:
    static constexpr std::uint32_t kDefaultWindow = 3;
    static constexpr std::uint32_t kMaxWindow = 0x7FFFFFFF; // a 31-bit frame count

    struct Step {
        std::uint32_t m_Window = kDefaultWindow;
        bool m_FlgBar = false;
        std::unique_ptr<command_table_detail::MatchExpression> m_Expression;
    };

    // Parsing never fails: every problem is written to the debug log, the
    // faulty part is skipped and parsing goes on. An empty text gives a
    // stroke of no steps.
    static std::unique_ptr<CommandStroke> Parse(std::string_view text);

    const std::vector<Step>& GetSteps() const noexcept { return m_Steps; }
    std::size_t GetStepCount() const noexcept { return m_Steps.size(); }
    // The sum of the step windows (saturated at the largest count).
    std::uint32_t GetTotalFrames() const noexcept { return m_TotalFrames; }

    // Copies of the command entry's flags, which the search reads.
    bool IsNotDelayInput() const noexcept { return m_FlgNotDelayInput; }
    bool IsLimitHoldExpand() const noexcept { return m_FlgLimitHoldExpand; }
    void SetFlags(bool notDelayInput, bool limitHoldExpand) noexcept
    {
        m_FlgNotDelayInput = notDelayInput;
        m_FlgLimitHoldExpand = limitHoldExpand;
    }

    // Queues the stroke's input words for an AI in time order, oldest step
    // first: one frame per plain step, window-many for hold and rapid steps,
    // and a button step as the word without its buttons, then with them (11
    // frames for the final button of a stroke of three steps or more). Words
    // without a direction get the base word's directions. Directions are not
    // mirrored. What does not fit into a full queue is dropped, newest words
    // first. Game thread only (it uses a process-wide scratch stack).
    void EmitInputs(AiInputQueue& queue, std::uint32_t baseWord) const;

private:
    std::vector<Step> m_Steps;
    std::uint32_t m_TotalFrames = 0;
    bool m_FlgNotDelayInput = false;
    bool m_FlgLimitHoldExpand = false;
};

} // namespace application

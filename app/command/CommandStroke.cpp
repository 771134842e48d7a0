#include "app/command/CommandStroke.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "app/command/AiInputQueue.h"
#include "app/command/StrokeExpressionParser.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

using command_table_detail::MatchExpression;
using command_table_detail::SimpleMatchExpression;
using command_table_detail::StrokeExpressionParser;

void ReportStroke(const char* problem, std::string_view text)
{
    halde::DebugLogLine::Begin(halde::kLogCategoryDefault)
        .Write("> CommandStroke: Parse: ")
        .Write(problem)
        .Write(" in \"")
        .Write(text)
        .Write("\"\n");
}

// The text after "[" or "[|": a window of n frames (0 means the default),
// then everything up to and including "]". A text that is no count of 0 ..
// kMaxWindow frames leaves the window as it was.
std::size_t ReadWindow(std::string_view text, std::size_t position, std::uint32_t& window)
{
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) ++position;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    bool tooLarge = false;
    while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
        value = value * 10 + static_cast<std::uint64_t>(text[position] - '0');
        if (value > CommandStroke::kMaxWindow) {
            tooLarge = true;
            value = CommandStroke::kMaxWindow;
        }
        ++digits;
        ++position;
    }
    if (tooLarge) {
        ReportStroke("window too large", text);
    } else if (digits == 0) {
        ReportStroke("window without a count", text);
    } else {
        window = value == 0 ? CommandStroke::kDefaultWindow : static_cast<std::uint32_t>(value);
    }
    const std::size_t close = text.find(']', position);
    return close == std::string_view::npos ? text.size() : close + 1;
}

// The stack that EmitInputs turns a stroke around on: 4096 words of which
// at most 4095 are held; a push onto a full stack is dropped. Shared by the
// whole process and used by the game thread only.
class ScratchStack {
public:
    void Clear() noexcept { m_Top = 0; }
    bool IsEmpty() const noexcept { return m_Top == 0; }
    bool IsFull() const noexcept { return m_Top == kCapacity; }
    void Push(std::uint32_t word) noexcept
    {
        if (m_Top < kCapacity) m_Words[m_Top++] = word;
    }
    std::uint32_t Pop() noexcept { return m_Words[--m_Top]; }

private:
    static constexpr std::uint32_t kCapacity = 4095;

    std::array<std::uint32_t, 4096> m_Words{};
    std::uint32_t m_Top = 0;
};

ScratchStack g_ScratchStack;

} // namespace

std::unique_ptr<CommandStroke> CommandStroke::Parse(std::string_view text)
{
    auto stroke = std::make_unique<CommandStroke>();
    std::uint32_t window = kDefaultWindow;
    bool bar = false;
    std::size_t position = 0;
    bool flgNestingReported = false;
    while (position < text.size()) {
        const char c = text[position];
        if (c == ',' || c == '|') {
            bar = c == '|';
            ++position;
        } else if (c == '[') {
            ++position;
            bar = false;
            if (position < text.size() && text[position] == '|') {
                bar = true;
                ++position;
            }
            position = ReadWindow(text, position, window);
        } else {
            StrokeExpressionParser parser(text, StrokeExpressionParser::Scope::kStep, SimpleMatchExpression::kModeHeld,
                                          SimpleMatchExpression::kModePress, flgNestingReported);
            position = parser.Parse(position);
            if (!parser.HasConditions()) ReportStroke("step without conditions", text);
            stroke->m_Steps.push_back(Step{window, bar, parser.Finish()});
        }
    }
    // The matcher walks back in time: newest step first.
    std::reverse(stroke->m_Steps.begin(), stroke->m_Steps.end());
    std::uint64_t total = 0;
    for (const Step& step : stroke->m_Steps) total += step.m_Window;
    stroke->m_TotalFrames = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
    return stroke;
}

void CommandStroke::EmitInputs(AiInputQueue& queue, std::uint32_t baseWord) const
{
    constexpr std::uint32_t kButtons = command_table_detail::CommandPatternConstants::kButtonBits;
    constexpr std::uint32_t kDirections = command_table_detail::CommandPatternConstants::kWordDirectionBits;
    constexpr int kFinalButtonExtraFrames = 10;

    // Pushed newest step first, so the stack hands the words out oldest first.
    ScratchStack& stack = g_ScratchStack;
    stack.Clear();
    for (std::size_t index = 0; index < m_Steps.size(); ++index) {
        const Step& step = m_Steps[index];
        const MatchExpression& expression = *step.m_Expression;
        std::uint32_t word = expression.GetInputMask();
        if ((word & kDirections) == 0) word |= baseWord;
        if (expression.IsHoldStep() || expression.IsWeakRapidStep() || expression.IsStrongRapidStep()) {
            // A full stack drops the rest, so a long window stops there.
            for (std::uint32_t frame = 0; frame < step.m_Window && !stack.IsFull(); ++frame) stack.Push(word);
        } else if (word & kButtons) {
            stack.Push(word);
            if (index == 0 && m_Steps.size() > 2) {
                for (int frame = 0; frame < kFinalButtonExtraFrames; ++frame) stack.Push(word);
            }
            stack.Push(word & ~kButtons);
        } else {
            stack.Push(word);
        }
    }
    while (!stack.IsEmpty() && !queue.IsFull()) queue.Append(stack.Pop());
}

} // namespace application

/*
 * Reads the text of one stroke step and builds its tree of conditions. Parse goes through the
 * characters: a prefix sets the mode for the next condition, directions and buttons become simple
 * conditions, and a bracket starts a nested parser on the same text, whose result is kept as a
 * group. Finish then hands over the collected conditions as one expression, so it must come after
 * Parse and be the last call on a parser. Unknown characters are reported and skipped, so a faulty
 * text still gives an expression.
 */
#include "app/command/StrokeExpressionParser.h"

#include <optional>
#include <string>

#include "app/command/ComplexMatchExpression.h"
#include "halde/HdDebuggerLog.h"

namespace application::command_table_detail {

namespace {

using Mode = SimpleMatchExpression::Mode;

// The result is optional because the press mode has the value 0: the caller must test whether
// there is a prefix, not whether the mode is nonzero.
std::optional<Mode> GetPrefixMode(char c) noexcept
{
    switch (c) {
    case '!': return SimpleMatchExpression::kModePress;
    case '?': return SimpleMatchExpression::kModeHeld;
    case '^': return SimpleMatchExpression::kModeHoldThroughWindow;
    case '-': return SimpleMatchExpression::kModeReleased;
    case '~': return SimpleMatchExpression::kModeNotHeld;
    case '/': return SimpleMatchExpression::kModeWeakRapid;
    case '%': return SimpleMatchExpression::kModeStrongRapid;
    default: return std::nullopt;
    }
}

// Numeric-keypad directions as they face: 6 forward, 4 back.
std::uint32_t GetDirectionBit(char c) noexcept
{
    switch (c) {
    case '6': return 0x01;
    case '9': return 0x02;
    case '8': return 0x04;
    case '7': return 0x08;
    case '4': return 0x10;
    case '1': return 0x20;
    case '2': return 0x40;
    case '3': return 0x80;
    default: return 0;
    }
}

// These are the facing bits shifted up by one byte (6 is 0x01 there and 0x100 here), and TestInput
// does not mirror them. 8 and 2 have no case, since up and down are the same for both facings; the
// caller then reads them as plain directions.
std::uint32_t GetScreenDirectionBit(char c) noexcept
{
    switch (c) {
    case '6': return 0x100;
    case '9': return 0x200;
    case '7': return 0x800;
    case '4': return 0x1000;
    case '1': return 0x2000;
    case '3': return 0x8000;
    default: return 0;
    }
}

std::uint32_t GetDirectionGroup(char c) noexcept
{
    switch (c) {
    case 'b': return 0x38; // 7, 4, 1
    case 'd': return 0xE0; // 1, 2, 3
    case 'f': return 0x83; // 3, 9, 6
    case 'u': return 0x0E; // 9, 8, 7
    default: return 0;
    }
}

std::uint32_t GetButtonBit(char c) noexcept
{
    switch (c) {
    case 'p': return 0x10000;
    case 'k': return 0x20000;
    case 'P': return 0x40000;
    case 'K': return 0x80000;
    case 'Z': return 0x100000;
    default: return 0;
    }
}

void ReportStroke(std::string_view problem, std::string_view text, std::size_t position)
{
    halde::DebugLogLine::Begin(halde::kLogCategoryDefault)
        .Write("> CommandStroke: Parse: ")
        .Write(problem)
        .Write(" at ")
        .Write(std::to_string(position))
        .Write(" of \"")
        .Write(text)
        .Write("\"\n");
}

} // namespace

// Returns the position after the closing bracket for a group, or that of the separator or the end
// of the text where reading stopped. A separator is not consumed, so in "(6,p" the group stops at
// the comma and the enclosing step ends there too.
std::size_t StrokeExpressionParser::Parse(std::size_t position)
{
    const char closing = m_Scope == Scope::kAll ? ')' : m_Scope == Scope::kAny ? '>' : '\0';
    const bool any = m_Scope == Scope::kAny;
    Mode directionMode = m_DirectionMode;
    Mode buttonMode = m_ButtonMode;
    // A prefix counts for one condition or group only; after it the modes return to those this
    // parser was given, which inside a group are the modes in force at its bracket.
    const auto resetModes = [&] {
        directionMode = m_DirectionMode;
        buttonMode = m_ButtonMode;
    };

    while (position < m_Text.size()) {
        const char c = m_Text[position];
        // A step has no closing bracket, so a stray ")" or ">" there falls through to the unknown
        // characters.
        if (m_Scope != Scope::kStep && c == closing) return position + 1;
        if (IsStepSeparator(c)) break;
        ++position;

        if (const std::optional<Mode> mode = GetPrefixMode(c)) {
            // Both modes are set because the prefix comes before it is known whether a direction
            // or a button follows.
            directionMode = *mode;
            buttonMode = *mode;
        } else if (const std::uint32_t direction = GetDirectionBit(c)) {
            AddSimple(direction, directionMode, any);
            resetModes();
        } else if (c == 's') {
            // An "s" before anything but a screen direction is dropped and
            // the next character read as usual (s2 is a plain 2).
            const std::uint32_t screen = position < m_Text.size() ? GetScreenDirectionBit(m_Text[position]) : 0;
            if (screen) {
                ++position;
                AddSimple(screen, directionMode, any);
                resetModes();
            }
        } else if (const std::uint32_t group = GetDirectionGroup(c)) {
            // A group letter is met by any one of its directions, even where the scope asks for
            // all conditions.
            AddSimple(group, directionMode, true);
            resetModes();
        } else if (c == '5' || c == 'n') {
            AddNeutral(directionMode);
            resetModes();
        } else if (const std::uint32_t button = GetButtonBit(c)) {
            AddSimple(button, buttonMode, any);
            resetModes();
        } else if ((c == '(' || c == '<') && m_Depth < kMaxGroupDepth) {
            position = ParseGroup(position, c == '(' ? Scope::kAll : Scope::kAny, directionMode, buttonMode);
            resetModes();
        } else if (c == '(' || c == '<') {
            // Skipped like an unknown character; the modes stay in force.
            ReportTooDeep(position - 1);
        } else {
            // The modes stay in force for the next token.
            ReportStroke(std::string("unknown character '") + c + "'", m_Text, position - 1);
        }
    }
    if (m_Scope != Scope::kStep) ReportUnclosedGroup(position);
    return position;
}

// The modes in force at the bracket become the group's defaults: in "^(6p)" both 6 and p are hold
// conditions. The conditions of an unclosed group are kept as well.
std::size_t StrokeExpressionParser::ParseGroup(std::size_t position, Scope scope, Mode directionMode, Mode buttonMode)
{
    StrokeExpressionParser group(m_Text, scope, directionMode, buttonMode, m_FlgNestingReported);
    // Must be set before Parse, which compares it with kMaxGroupDepth and so bounds the recursion.
    group.m_Depth = m_Depth + 1;
    position = group.Parse(position);
    m_Groups.push_back(group.Finish());
    return position;
}

void StrokeExpressionParser::ReportTooDeep(std::size_t position) const
{
    // Once the flag is set, further groups that are too deep are skipped without a report.
    if (m_FlgNestingReported) return;
    m_FlgNestingReported = true;
    ReportStroke("group nested too deeply", m_Text, position);
}

void StrokeExpressionParser::ReportUnclosedGroup(std::size_t position) const
{
    ReportStroke(m_Scope == Scope::kAll ? "group without ')'" : "group without '>'", m_Text, position);
}

// Merging changes the match, not just the size of the tree. "pk" becomes one press condition with
// the mask 0x30000, whose buttons TestInput lets come down over three frames; two separate
// conditions would each need their press at the very same frame.
void StrokeExpressionParser::AddSimple(std::uint32_t mask, Mode mode, bool any)
{
    for (auto it = m_Simples.begin(); it != m_Simples.end(); ++it) {
        if ((*it)->GetMode() == mode && (*it)->IsAny() == any) {
            (*it)->AddMask(mask);
            // The condition touched last stands first. Finish keeps this order, and an OR group
            // plays back its first child: "<?p!k>" plays k.
            m_Simples.splice(m_Simples.begin(), m_Simples, it);
            return;
        }
    }
    m_Simples.push_front(std::make_unique<SimpleMatchExpression>(mode, any, mask));
}

// Neutral has no bit of its own, so it is expressed through the opposite test on both direction
// bytes. A pressed 5 becomes a release: some direction held the frame before and none now.
void StrokeExpressionParser::AddNeutral(Mode directionMode)
{
    // Inside "<" every simple condition is an any-condition.
    const bool anyScope = m_Scope == Scope::kAny;
    constexpr std::uint32_t kAllDirections = 0xFFFF;
    switch (directionMode) {
    case SimpleMatchExpression::kModePress: // back to neutral at that frame
        AddSimple(kAllDirections, SimpleMatchExpression::kModeReleased, true);
        break;
    case SimpleMatchExpression::kModeReleased:
        // Leaving neutral: no direction the frame before, at least one now.
        AddSimple(kAllDirections, SimpleMatchExpression::kModePress, true);
        break;
    case SimpleMatchExpression::kModeNotHeld:
        AddSimple(kAllDirections, SimpleMatchExpression::kModeHeld, true);
        break;
    case SimpleMatchExpression::kModeHeld:
    case SimpleMatchExpression::kModeHoldThroughWindow: // no direction held
        AddSimple(kAllDirections, SimpleMatchExpression::kModeNotHeld, anyScope);
        break;
    case SimpleMatchExpression::kModeWeakRapid:
    case SimpleMatchExpression::kModeStrongRapid:
        break;
    }
}

std::unique_ptr<MatchExpression> StrokeExpressionParser::Finish()
{
    // An empty step or group becomes a press of no bits, which holds at every frame: with the mask
    // 0, TestInput compares 0 with 0. It plays back as 0.
    if (!HasConditions()) {
        return std::make_unique<SimpleMatchExpression>(SimpleMatchExpression::kModePress, false, 0);
    }
    // A single condition needs no group around it. The move leaves a null pointer in the list, so
    // the parser must not be used again.
    if (m_Simples.size() == 1 && m_Groups.empty()) return std::move(m_Simples.front());
    if (m_Simples.empty() && m_Groups.size() == 1) return std::move(m_Groups.front());
    auto group = std::make_unique<ComplexMatchExpression>(m_Scope == Scope::kAny);
    for (std::unique_ptr<SimpleMatchExpression>& simple : m_Simples) group->AddChild(std::move(simple));
    // Groups are added after the simple conditions, so the hold or rapid kind of a nested group
    // wins over theirs.
    for (std::unique_ptr<MatchExpression>& child : m_Groups) group->AddChild(std::move(child));
    m_Simples.clear();
    m_Groups.clear();
    return group;
}

} // namespace application::command_table_detail

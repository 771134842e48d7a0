#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include "app/command/SimpleMatchExpression.h"

namespace application::command_table_detail {

// Parses the conditions of one stroke step, or of one group inside it, into
// a condition tree. Tokens: the mode prefixes ! ? ^ - ~ / % (press, held,
// held through the window, released, not held, weak and strong rapid fire;
// for the next token only), the directions 1-9 ("s" before 6 9 7 4 1 3: the
// unmirrored screen direction), the direction groups b d f u, the neutral
// 5 and n, the buttons p k P K Z, "(" ... ")" (all of) and "<" ... ">" (any
// of). Simple conditions of one mode and any flag merge into one.
class StrokeExpressionParser {
public:
    enum class Scope {
        kStep,  // ends at ",", "[", "|" or the end of the text
        kAll,   // "(" group, ends at ")"
        kAny,   // "<" group, ends at ">"
    };

    using Mode = SimpleMatchExpression::Mode;

    // Groups nest at most this deep. Parsing, matching and destroying a tree
    // recurse once per level, so a deeper opener is read as an unknown
    // character: a stroke of any length cannot exhaust the stack.
    static constexpr int kMaxGroupDepth = 32;

    // The text is the whole stroke, for the log lines. The flag, shared by
    // every parser of one stroke, says that the too-deep nesting is logged.
    StrokeExpressionParser(std::string_view text, Scope scope, Mode directionMode, Mode buttonMode,
                           bool& flgNestingReported) noexcept
        : m_Text(text), m_Scope(scope), m_DirectionMode(directionMode), m_ButtonMode(buttonMode),
          m_FlgNestingReported(flgNestingReported)
    {
    }

    // Reads tokens from position; returns the position after the group's
    // closing character, or of the step's separator (not consumed).
    std::size_t Parse(std::size_t position);

    bool HasConditions() const noexcept { return !m_Simples.empty() || !m_Groups.empty(); }

    // The parsed tree: no condition gives the always-true condition, a single
    // condition itself, several a group of the simple conditions (most
    // recently merged first) followed by the groups in order.
    std::unique_ptr<MatchExpression> Finish();

private:
    void AddSimple(std::uint32_t mask, Mode mode, bool any);
    void AddNeutral(Mode directionMode);
    std::size_t ParseGroup(std::size_t position, Scope scope, Mode directionMode, Mode buttonMode);
    bool IsStepSeparator(char c) const noexcept { return c == ',' || c == '[' || c == '|'; }
    void ReportUnclosedGroup(std::size_t position) const;

    void ReportTooDeep(std::size_t position) const;

    std::string_view m_Text;
    Scope m_Scope;
    Mode m_DirectionMode;
    Mode m_ButtonMode;
    bool& m_FlgNestingReported;
    int m_Depth = 0; // groups around this parser's conditions
    std::list<std::unique_ptr<SimpleMatchExpression>> m_Simples;
    std::vector<std::unique_ptr<MatchExpression>> m_Groups;
};

} // namespace application::command_table_detail

/*
 * Matches patterns by backtracking over raw pointers into the subject and the pattern. MatchAt
 * clears the captures and enters Match, which loops over plain items and calls the expand and
 * capture helpers for the rest; those call Match again on the remaining pattern, so a non-null
 * result means that everything after the item matched too. Captures stay in m_Captures after a
 * success, so they must be pushed before the next MatchAt. Step gathers the cost of the work and
 * ChargeSteps passes it on in blocks.
 */
#include "middleware/lua/PatternMatcher.h"

#include <cctype>
#include <cstring>

#include "middleware/lua/ScriptLimits.h"

namespace middleware::lua {

namespace {

constexpr char kEscape = '%';
// Steps are charged to the budget in blocks of this many.
constexpr std::uint64_t kChargeBlock = 1024;

// The ctype functions need values from 0 to 255, while a plain char may be negative; ranges in
// sets also compare by this unsigned value.
int Byte(char c) { return static_cast<unsigned char>(c); }

// An upper-case class letter negates its class: for %D and '7', isdigit holds and the result is
// false.
bool MatchClass(int c, int cl)
{
    bool result = false;
    switch (std::tolower(cl)) {
    case 'a': result = std::isalpha(c); break;
    case 'c': result = std::iscntrl(c); break;
    case 'd': result = std::isdigit(c); break;
    case 'l': result = std::islower(c); break;
    case 'p': result = std::ispunct(c); break;
    case 's': result = std::isspace(c); break;
    case 'u': result = std::isupper(c); break;
    case 'w': result = std::isalnum(c); break;
    case 'x': result = std::isxdigit(c); break;
    case 'z': result = (c == 0); break;
    // Not a class letter, so it stands for itself (%. matches only a dot) and must bypass the
    // negation below.
    default: return cl == c;
    }
    return std::isupper(cl) ? !result : result;
}

// p points at '[', ec at the closing ']'.
bool MatchBracketClass(int c, const char* p, const char* ec)
{
    // The answer to give when a set member matches; a leading '^' flips it, and the fall-through
    // return gives the opposite.
    bool found = true;
    if (*(p + 1) == '^') {
        found = false;
        ++p;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            ++p;
            if (MatchClass(c, Byte(*p))) return found;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // For a-f, p moves from 'a' to 'f' and p - 2 is the lower end. In [a-] no byte follows
            // the '-' before the bracket, so it is taken literally.
            p += 2;
            if (Byte(*(p - 2)) <= c && c <= Byte(*p)) return found;
        } else if (Byte(*p) == c) {
            return found;
        }
    }
    return !found;
}

bool SingleMatch(int c, const char* p, const char* ep)
{
    switch (*p) {
    case '.': return true;
    case kEscape: return MatchClass(c, Byte(*(p + 1)));
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return Byte(*p) == c;
    }
}

} // namespace

PatternMatcher::PatternMatcher(lua_State* state, const char* subject, std::size_t size)
    : m_State(state), m_Limits(ScriptLimits::Find(state)), m_Subject(subject), m_End(subject + size)
{
}

PatternMatcher::~PatternMatcher() = default;

void PatternMatcher::Step(std::uint64_t count)
{
    m_Pending += count;
    if (m_Pending >= kChargeBlock) ChargeSteps();
}

void PatternMatcher::ChargeSteps()
{
    const std::uint64_t pending = m_Pending;
    // Cleared before charging, since Charge may raise and not come back here.
    m_Pending = 0;
    // The total runs over every attempt made with this matcher; MatchAt does not reset it.
    m_Steps += pending;
    if (m_Limits) {
        m_Limits->Charge(m_State, pending);
    } else if (m_Steps > kMaxStepsWithoutLimits) {
        luaL_error(m_State, "%s", kStepsMessage);
    }
}

const char* PatternMatcher::MatchAt(const char* s, const char* pattern)
{
    m_Level = 0;
    m_Depth = 0;
    return Match(s, pattern);
}

const char* PatternMatcher::FindPlain(const char* s, const char* text, std::size_t size)
{
    std::size_t left = static_cast<std::size_t>(m_End - s);
    if (size == 0) return s;
    if (size > left) return nullptr;
    // Each place where the first byte occurs costs a comparison of the rest.
    const std::uint64_t compareCost = 1 + size / 16;
    --size;
    // With size now one less, left counts the possible start positions: 10 bytes and a text of 3
    // give 10 - 2 = 8.
    left -= size;
    const void* found = nullptr;
    while (left > 0 && (found = std::memchr(s, text[0], left)) != nullptr) {
        Step(compareCost);
        const char* next = static_cast<const char*>(found) + 1;
        if (std::memcmp(next, text + 1, size) == 0) return next - 1;
        left -= static_cast<std::size_t>(next - s);
        s = next;
    }
    return nullptr;
}

// Returns the position just past one single item, where a quantifier may stand: one byte on for a
// plain character, two for %d, past the ']' for a set.
const char* PatternMatcher::ClassEnd(const char* p)
{
    switch (*p++) {
    case kEscape:
        if (*p == '\0') luaL_error(m_State, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^') ++p;
        // The body runs before the test for ']', so a bracket right after '[' or '[^' is a member:
        // []a] holds ']' and 'a'.
        do {
            if (*p == '\0') luaL_error(m_State, "malformed pattern (missing ']')");
            // Skips the escaped byte, so that %] does not close the set.
            if (*(p++) == kEscape && *p != '\0') ++p;
        } while (*p != ']');
        return p + 1;
    default: return p;
    }
}

int PatternMatcher::CheckCapture(int index)
{
    // Turns the pattern's digit into an array index: '1' becomes 0, and '0' becomes -1, which is
    // refused.
    index -= '1';
    if (index < 0 || index >= m_Level || m_Captures[index].m_Length == kUnfinished) {
        return luaL_error(m_State, "invalid capture index");
    }
    return index;
}

int PatternMatcher::CaptureToClose()
{
    // Searches from the newest capture down, so a ')' closes the innermost one still open.
    for (int level = m_Level - 1; level >= 0; --level) {
        if (m_Captures[level].m_Length == kUnfinished) return level;
    }
    return luaL_error(m_State, "invalid pattern capture");
}

const char* PatternMatcher::MatchBalance(const char* s, const char* p)
{
    if (*p == '\0' || *(p + 1) == '\0') luaL_error(m_State, "unbalanced pattern");
    if (s >= m_End || *s != *p) return nullptr;
    const char open = *p;
    const char close = *(p + 1);
    int count = 1;
    const char* start = s;
    while (++s < m_End) {
        // The closing byte is tested first, so when both delimiters are the same the next
        // occurrence ends the match. For %b() on "(a(b)c)" the count goes 1, 2, 1, 0.
        if (*s == close) {
            if (--count == 0) {
                Step(static_cast<std::uint64_t>(s - start));
                return s + 1;
            }
        } else if (*s == open) {
            ++count;
        }
    }
    Step(static_cast<std::uint64_t>(s - start));
    return nullptr;
}

const char* PatternMatcher::MaxExpand(const char* s, const char* p, const char* ep)
{
    std::ptrdiff_t i = 0;
    while (s + i < m_End && SingleMatch(Byte(s[i]), p, ep)) ++i;
    // The scan above takes no steps of its own, so its length is charged here.
    Step(static_cast<std::uint64_t>(i));
    // The longest repetition first, then one fewer at a time.
    for (; i >= 0; --i) {
        // For a*ab on "aaab", i starts at 3, where "ab" fails against "b"; at 2 the rest matches.
        if (const char* result = Match(s + i, ep + 1)) return result;
    }
    return nullptr;
}

const char* PatternMatcher::MinExpand(const char* s, const char* p, const char* ep)
{
    while (true) {
        // Tries the rest of the pattern before taking another byte, so the shortest repetition
        // wins, zero included.
        if (const char* result = Match(s, ep + 1)) return result;
        if (s < m_End && SingleMatch(Byte(*s), p, ep)) {
            ++s;
        } else {
            return nullptr;
        }
    }
}

const char* PatternMatcher::StartCapture(const char* s, const char* p, std::ptrdiff_t what)
{
    if (m_Level >= kMaxCaptures) luaL_error(m_State, "too many captures");
    m_Captures[m_Level] = {s, what};
    ++m_Level;
    const char* result = Match(s, p);
    // Gives the slot back on failure, so that another alternative can reuse it; on success the
    // level stays for the caller to read.
    if (!result) --m_Level;
    return result;
}

const char* PatternMatcher::EndCapture(const char* s, const char* p)
{
    const int level = CaptureToClose();
    m_Captures[level].m_Length = s - m_Captures[level].m_Init;
    const char* result = Match(s, p);
    // Reopens the capture, because backtracking may close it again at a different place.
    if (!result) m_Captures[level].m_Length = kUnfinished;
    return result;
}

const char* PatternMatcher::MatchCapture(const char* s, int index)
{
    index = CheckCapture(index);
    const auto length = static_cast<std::size_t>(m_Captures[index].m_Length);
    Step(1 + length / 16);
    if (static_cast<std::size_t>(m_End - s) >= length && std::memcmp(m_Captures[index].m_Init, s, length) == 0) {
        return s + length;
    }
    return nullptr;
}

// One level of the matcher per quantified item, capture or optional item;
// plain items loop in place.
const char* PatternMatcher::Match(const char* s, const char* p)
{
    if (++m_Depth > kMaxDepth) luaL_error(m_State, "%s", kDepthMessage);
    // Lowers the depth on every return below, so it counts open levels and not calls made.
    struct Leave {
        int& m_Depth;
        ~Leave() { --m_Depth; }
    } leave{m_Depth};
    while (true) {
        Step();
        switch (*p) {
        case '(':
            // A position capture is complete at once: its marker differs from kUnfinished, so no
            // later ')' tries to close it.
            if (*(p + 1) == ')') return StartCapture(s, p + 2, kPosition);
            return StartCapture(s, p + 1, kUnfinished);
        case ')': return EndCapture(s, p + 1);
        case '\0': return s;
        case '$':
            // An anchor only as the last byte of the pattern; elsewhere '$' is an ordinary
            // character.
            if (*(p + 1) == '\0') return s == m_End ? s : nullptr;
            break;
        case kEscape:
            if (*(p + 1) == 'b') {
                s = MatchBalance(s, p + 2);
                if (!s) return nullptr;
                // Skips '%', 'b' and the two delimiters.
                p += 4;
                continue;
            }
            if (*(p + 1) == 'f') {
                p += 2;
                if (*p != '[') luaL_error(m_State, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(p);
                // At the end of the subject the next byte is Lua's
                // terminating zero.
                const char previous = (s == m_Subject) ? '\0' : *(s - 1);
                const char current = (s < m_End) ? *s : '\0';
                // The previous byte must be outside the set and the current one inside: %f[%a]
                // holds between ' ' and 'c' in " cat". No subject byte is consumed.
                if (MatchBracketClass(Byte(previous), p, ep - 1) || !MatchBracketClass(Byte(current), p, ep - 1)) {
                    return nullptr;
                }
                p = ep;
                continue;
            }
            if (std::isdigit(Byte(*(p + 1)))) {
                s = MatchCapture(s, Byte(*(p + 1)));
                if (!s) return nullptr;
                p += 2;
                continue;
            }
            break;
        default: break;
        }
        // A single item, maybe quantified.
        const char* ep = ClassEnd(p);
        const bool matched = s < m_End && SingleMatch(Byte(*s), p, ep);
        switch (*ep) {
        case '?':
            if (matched) {
                // Tries with the item taken first; if the rest fails, the loop goes on without it
                // at the same s.
                if (const char* result = Match(s + 1, ep + 1)) return result;
            }
            p = ep + 1;
            continue;
        case '*': return MaxExpand(s, p, ep);
        // One match is required here, then the rest is handled as '*'.
        case '+': return matched ? MaxExpand(s + 1, p, ep) : nullptr;
        case '-': return MinExpand(s, p, ep);
        default:
            if (!matched) return nullptr;
            // Advances within the same call, so a long run of plain items adds no depth.
            ++s;
            p = ep;
            continue;
        }
    }
}

void PatternMatcher::PushCapture(int i, const char* s, const char* e)
{
    if (i >= m_Level) {
        if (i != 0) luaL_error(m_State, "invalid capture index");
        lua_pushlstring(m_State, s, static_cast<std::size_t>(e - s));
        return;
    }
    const std::ptrdiff_t length = m_Captures[i].m_Length;
    if (length == kUnfinished) luaL_error(m_State, "unfinished capture");
    if (length == kPosition) {
        // Positions count from 1: a capture at offset 3 pushes 4.
        lua_pushinteger(m_State, m_Captures[i].m_Init - m_Subject + 1);
    } else {
        lua_pushlstring(m_State, m_Captures[i].m_Init, static_cast<std::size_t>(length));
    }
}

int PatternMatcher::PushCaptures(const char* s, const char* e)
{
    // With a null s a pattern without captures pushes nothing, not the whole match.
    const int count = (m_Level == 0 && s) ? 1 : m_Level;
    luaL_checkstack(m_State, count, "too many captures");
    for (int i = 0; i < count; ++i) PushCapture(i, s, e);
    return count;
}

} // namespace middleware::lua

#pragma once

#include <cstddef>
#include <cstdint>

#include <lua5.1/lua.hpp>

namespace middleware::lua {

class ScriptLimits;

// Lua 5.1's pattern matching (the same items, classes, captures and
// results), bounded: the recursion of the matcher is at most kMaxDepth deep,
// and every step it takes is charged to the state's script budget as one
// instruction, so that no pattern, however written, can overflow the C stack
// or backtrack longer than a script may run. On a state without limits a
// call may take kMaxStepsWithoutLimits steps. Faults are Lua errors raised on
// the state.
class PatternMatcher {
public:
    static constexpr int kMaxCaptures = 32;
    static constexpr int kMaxDepth = 200;
    static constexpr std::uint64_t kMaxStepsWithoutLimits = 50'000'000;

    static constexpr const char* kDepthMessage = "pattern too complex (more than 200 nested items)";
    static constexpr const char* kStepsMessage = "pattern too complex (more than 50000000 steps)";

    // subject is the whole string (positions count from its start); pattern
    // ends at its first zero byte, as in Lua 5.1.
    PatternMatcher(lua_State* state, const char* subject, std::size_t size);
    ~PatternMatcher();
    PatternMatcher(const PatternMatcher&) = delete;
    PatternMatcher& operator=(const PatternMatcher&) = delete;

    // Matches pattern at position s; the end of the match or null.
    const char* MatchAt(const char* s, const char* pattern);
    // Finds plain text in [s, end of subject); its start or null.
    const char* FindPlain(const char* s, const char* text, std::size_t size);

    // Pushes the captures of the last match (the whole match [s, e) when it
    // has none and s is not null); returns how many.
    int PushCaptures(const char* s, const char* e);
    // Pushes capture i (0: the whole match when there are no captures).
    void PushCapture(int i, const char* s, const char* e);

    const char* GetSubject() const noexcept { return m_Subject; }
    const char* GetSubjectEnd() const noexcept { return m_End; }
    // Charges the steps not yet charged (before a script runs again).
    void ChargeSteps();

private:
    static constexpr std::ptrdiff_t kUnfinished = -1;
    static constexpr std::ptrdiff_t kPosition = -2;
    struct Capture {
        const char* m_Init;
        std::ptrdiff_t m_Length;
    };

    const char* Match(const char* s, const char* p);
    const char* MaxExpand(const char* s, const char* p, const char* ep);
    const char* MinExpand(const char* s, const char* p, const char* ep);
    const char* StartCapture(const char* s, const char* p, std::ptrdiff_t what);
    const char* EndCapture(const char* s, const char* p);
    const char* MatchCapture(const char* s, int index);
    const char* MatchBalance(const char* s, const char* p);
    const char* ClassEnd(const char* p);
    int CheckCapture(int index);
    int CaptureToClose();
    void Step(std::uint64_t count = 1);

    lua_State* m_State;
    ScriptLimits* m_Limits;
    const char* m_Subject;
    const char* m_End;
    int m_Level = 0;
    int m_Depth = 0;
    std::uint64_t m_Pending = 0;
    std::uint64_t m_Steps = 0;
    Capture m_Captures[kMaxCaptures];
};

} // namespace middleware::lua

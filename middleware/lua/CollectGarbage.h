#pragma once

#include <optional>
#include <string>

#include <lua5.1/lua.hpp>

namespace middleware::lua {

class ScriptLimits;

// Runs lua_gc(state, what, data) as native code's collector step between
// script runs: inside lua_cpcall, and with the state's memory limit
// (ScriptLimits) lifted while the collector works, so that a state that a
// script filled to its limit is collected and goes on instead of raising
// "not enough memory" where no protected call would catch it. The next
// protected call meets the limit again. Returns the error of a step that
// failed all the same (a finalizer's error, memory the system refused), for
// the caller to report as that state's script error; the stack is as before.
std::optional<std::string> CollectGarbage(lua_State* state, int what, int data);

// While it lives, the memory limit of state's ScriptLimits lets the
// collector's allocations through (none on a state without limits).
class CollectorPass {
public:
    explicit CollectorPass(lua_State* state) noexcept;
    ~CollectorPass();
    CollectorPass(const CollectorPass&) = delete;
    CollectorPass& operator=(const CollectorPass&) = delete;

private:
    ScriptLimits* m_Limits;
};

} // namespace middleware::lua

/*
 * Runs a single lua_gc call under lua_cpcall while a CollectorPass holds the state's collector
 * depth up, and hands a failure back as text.
 */
#include "middleware/lua/CollectGarbage.h"

#include "middleware/lua/ScriptLimits.h"

namespace middleware::lua {

namespace {

struct CollectorCall {
    int m_What;
    int m_Data;
};

int RunCollector(lua_State* state)
{
    const auto* call = static_cast<const CollectorCall*>(lua_touserdata(state, 1));
    lua_gc(state, call->m_What, call->m_Data);
    return 0;
}

} // namespace

CollectorPass::CollectorPass(lua_State* state) noexcept : m_Limits(ScriptLimits::Find(state))
{
    // A count, not a flag, so the end of an inner pass leaves an outer one in force.
    if (m_Limits) ++m_Limits->m_CollectorDepth;
}

CollectorPass::~CollectorPass()
{
    if (m_Limits) --m_Limits->m_CollectorDepth;
}

std::optional<std::string> CollectGarbage(lua_State* state, int what, int data)
{
    CollectorCall call{what, data};
    const CollectorPass pass(state);
    // lua_cpcall's own closure is allocated inside its protection.
    if (lua_cpcall(state, &RunCollector, &call) == 0) return std::nullopt;
    // Copied before the pop, after which Lua may free the string. An error value that is neither
    // string nor number gets the fixed text.
    std::string message = lua_isstring(state, -1) ? lua_tostring(state, -1) : "collector step failed";
    lua_pop(state, 1);
    return message;
}

} // namespace middleware::lua

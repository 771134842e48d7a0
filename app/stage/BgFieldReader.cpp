/*
 * Turns fields of a Lua table into C++ values. The readers that take a key go through ReadField,
 * which pushes the field, hands its absolute index to a converter and pops it, so a successful
 * read leaves the stack at its old height. Conversions can raise Lua errors, so callers must run
 * inside a protected call.
 */
#include "app/stage/BgFieldReader.h"

#include <algorithm>
#include <cmath>

#include "app/script/LuaArguments.h"
#include "app/stage/BgRoundMask.h"

namespace application::bg_node_detail {

// Option returns a position in this list, so the order must match BgNodeBase::BlendMode: "add"
// gives 1, "undefined" gives 5.
const char* const kBlendModeNames[] = {"normal", "add", "sub", "mul", "layer", "undefined", nullptr};

namespace {

// Reads t[key] with `read` and pops it. On a Lua error nothing is popped:
// the error unwinds with its message on the top of the stack, and the
// protected call that catches it resets the stack.
template <class Read>
auto ReadField(const BgFieldReader& reader, const char* key, Read&& read)
{
    const int index = reader.Push(key);
    auto value = read(index);
    lua_pop(reader.GetStack().GetState(), 1);
    return value;
}

} // namespace

BgFieldReader::BgFieldReader(LuaStack& stack, int index) noexcept
    : m_Stack(stack), m_Index(stack.ToAbsoluteIndex(index))
{
}

bool BgFieldReader::IsTable() const noexcept { return lua_istable(m_Stack.GetState(), m_Index); }

int BgFieldReader::GetLength() const noexcept
{
    // lua_objlen runs no metamethod, and a table with nil holes may give a shorter or longer n
    // than expected, so callers check each element.
    return IsTable() ? static_cast<int>(lua_objlen(m_Stack.GetState(), m_Index)) : 0;
}

int BgFieldReader::Push(const char* key) const
{
    lua_getfield(m_Stack.GetState(), m_Index, key);
    return lua_gettop(m_Stack.GetState());
}

int BgFieldReader::Push(int i) const
{
    lua_pushinteger(m_Stack.GetState(), i);
    // lua_gettable replaces the pushed key with the value, so the net growth is one slot.
    lua_gettable(m_Stack.GetState(), m_Index);
    return lua_gettop(m_Stack.GetState());
}

float BgFieldReader::Number(const char* key, float defaultValue) const
{
    return ReadField(*this, key, [&](int i) { return LuaArguments::OptNumber(m_Stack, i, defaultValue); });
}

std::int32_t BgFieldReader::Integer(const char* key, std::int32_t defaultValue) const
{
    return ReadField(*this, key, [&](int i) { return LuaArguments::OptInteger(m_Stack, i, defaultValue); });
}

float BgFieldReader::LenientNumber(const char* key) const
{
    return ReadField(*this, key, [&](int i) { return LuaArguments::LenientNumber(m_Stack, i); });
}

float BgFieldReader::FiniteNumber(const char* key, float low, float high) const
{
    const float value = LenientNumber(key);
    // NaN must be replaced before the clamp, which would pass it through because its comparisons
    // are all false. With the range -100 to 100, infinity gives 100 and NaN gives 0.
    return std::clamp(std::isnan(value) ? 0.0f : value, low, high);
}

float BgFieldReader::StoredFloat(const char* key, float defaultValue) const
{
    return ReadField(*this, key, [&](int i) { return LuaArguments::OptStoredFloat(m_Stack, i, defaultValue); });
}

std::optional<std::string> BgFieldReader::String(const char* key) const
{
    return ReadField(*this, key, [&](int i) -> std::optional<std::string> {
        if (lua_isnil(m_Stack.GetState(), i)) return std::nullopt;
        // Copied into a std::string because Lua may free its own text once the field is popped.
        return std::string(LuaArguments::String(m_Stack, i));
    });
}

int BgFieldReader::Option(const char* key, const char* defaultName, const char* const list[]) const
{
    return ReadField(*this, key, [&](int i) { return LuaArguments::Option(m_Stack, i, defaultName, list); });
}

bool BgFieldReader::Flag(const char* key) const
{
    return ReadField(*this, key, [&](int i) { return LuaArguments::Flag(m_Stack, i); });
}

std::uint32_t BgFieldReader::Rounds(const char* key) const
{
    return ReadField(*this, key, [&](int i) { return ReadAppearanceRound(m_Stack, i); });
}

} // namespace application::bg_node_detail

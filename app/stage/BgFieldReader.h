#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/script/LuaStack.h"

namespace application::bg_node_detail {

// Reads the keys of one table of the stage configuration with ordinary field
// access (the table's own metatable applies), in the Lua auxiliary library's
// ways. Each read pushes the field, reads it and pops it again; a wrong kind
// raises Lua's argument error, which stops the configuration script there.
class BgFieldReader {
public:
    // The table at index (made absolute, so later pushes do not move it).
    BgFieldReader(LuaStack& stack, int index) noexcept;

    bool IsTable() const noexcept;
    // The table's length n (0 when it is no table).
    int GetLength() const noexcept;

    // Absent or nil: the default; a number or numeric string, else an error.
    float Number(const char* key, float defaultValue) const;
    // The number truncated toward zero.
    std::int32_t Integer(const char* key, std::int32_t defaultValue) const;
    // A number or numeric string, 0 for anything else; never an error.
    float LenientNumber(const char* key) const;
    // The lenient number with NaN read as 0, then clamped to [low, high]
    // (the infinities too): a motion computed from it stays a number
    // that converts to an integer.
    float FiniteNumber(const char* key, float low, float high) const;
    // For numbers the stage stores as a position, a scale or a rate: absent
    // or nil gives the default; a number or numeric string that is finite
    // is clamped to what a stored float holds (+-LuaArguments::
    // kLargestStoredFloat); NaN and the infinities raise the argument error
    // "finite number expected", other values "number expected".
    float StoredFloat(const char* key, float defaultValue) const;
    // Absent or nil: nothing; a string, or a number as its text, else an error.
    std::optional<std::string> String(const char* key) const;
    // Absent or nil: the default's position; a string of the null-terminated
    // list: its position; another string raises "invalid option '%s'".
    int Option(const char* key, const char* defaultName, const char* const list[]) const;
    // Lua truth.
    bool Flag(const char* key) const;
    // The APPEARANCE_ROUND rule (ReadAppearanceRound).
    std::uint32_t Rounds(const char* key) const;

    // Pushes t[key] or t[i] and returns its absolute index; the caller pops.
    int Push(const char* key) const;
    int Push(int i) const;

    LuaStack& GetStack() const noexcept { return m_Stack; }
    int GetIndex() const noexcept { return m_Index; }

private:
    LuaStack& m_Stack;
    int m_Index;
};

// The configuration's blend-mode names, in mode order, null-terminated.
extern const char* const kBlendModeNames[];

} // namespace application::bg_node_detail

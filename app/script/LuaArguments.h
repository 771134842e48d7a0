#pragma once

#include <cstdint>
#include <string_view>

#include "app/script/LuaStack.h"

namespace application {

// How the main script library's functions read their arguments. Every
// function names one of these ways and a default; the errors are Lua's own
// argument errors ("bad argument #n to 'f' (number expected, got table)"),
// which unwind into the calling script.
//
// The scripts were written for Lua numbers of `float` width: numbers read
// here are rounded to `float` first, so that a script sees the results it
// was written against.
class LuaArguments {
public:
    // The largest magnitude of a float that a native function stores from a
    // script as a position, a size, a scale or a colour component: a
    // snapshot block refuses larger floats, and positions are converted to
    // 32-bit integers on the way to the screen.
    static constexpr double kLargestStoredFloat = 1.0e9;

    // Argument index absent or nil: the default. Otherwise a number or a
    // numeric string, truncated toward zero (saturated to the int range; NaN
    // gives 0); any other value raises "number expected".
    static std::int32_t OptInteger(LuaStack& stack, int index, std::int32_t defaultValue);
    // A number or a numeric string, read as OptInteger reads a present one;
    // anything else, an absent argument and nil included, raises "number
    // expected, got <type>".
    static std::int32_t StrictInteger(LuaStack& stack, int index);
    // The same without truncation.
    static float OptNumber(LuaStack& stack, int index, float defaultValue);
    // For values that a native function stores in a gauge, a position, a
    // colour or a time: a number or a numeric string that is finite, clamped
    // to [low, high]. NaN and the infinities (also "nan" and "inf" strings)
    // raise "finite number expected"; other values "number expected".
    static double FiniteNumber(LuaStack& stack, int index, double low, double high);
    // Absent or nil: the default (not checked); otherwise FiniteNumber.
    static double OptFiniteNumber(LuaStack& stack, int index, double defaultValue, double low, double high);
    // Absent or nil: the default; otherwise FiniteNumber within
    // +-kLargestStoredFloat, as the float it is stored as.
    static float OptStoredFloat(LuaStack& stack, int index, float defaultValue);
    // A number from a data table or a script function's result as a stored
    // float: false for NaN and the infinities (the caller raises the error
    // that names the value), else true with the value clamped to
    // +-kLargestStoredFloat.
    static bool ToStoredFloat(double value, float& stored) noexcept;
    // FiniteNumber rounded to `float` as the scripts' numbers are, truncated
    // toward zero and clamped to [low, high].
    static std::int32_t FiniteInteger(LuaStack& stack, int index, std::int32_t low, std::int32_t high);
    // Absent or nil: the default (not checked); otherwise FiniteInteger.
    static std::int32_t OptFiniteInteger(LuaStack& stack, int index, std::int32_t defaultValue, std::int32_t low,
                                         std::int32_t high);
    // FiniteNumber for an argument that is read leniently: any value that is
    // neither a number nor a numeric string reads as 0 (clamped to [low,
    // high]) instead of raising; NaN and the infinities still raise
    // "finite number expected".
    static double LenientFiniteNumber(LuaStack& stack, int index, double low, double high);
    // LenientFiniteNumber as a stored float, within +-kLargestStoredFloat.
    static float LenientFiniteFloat(LuaStack& stack, int index);
    // A number, or a string that converts to one; 0 for anything else. Never
    // raises.
    static float LenientNumber(LuaStack& stack, int index) noexcept;
    // The lenient number truncated toward zero (saturated; NaN gives 0).
    static std::int32_t LenientInteger(LuaStack& stack, int index) noexcept;
    // Lua truth: false for nil, false and an absent argument.
    static bool Flag(LuaStack& stack, int index) noexcept;
    // A string, or a number converted to text in place; anything else raises
    // "string expected". Valid while the argument stays on the stack.
    static const char* String(LuaStack& stack, int index);
    // A string unchanged, or a number converted to text in place; the empty
    // text for anything else (an absent argument included). Never raises.
    // Valid while the argument stays on the stack; the length counts
    // embedded zero bytes.
    static std::string_view LenientText(LuaStack& stack, int index) noexcept;
    // The argument as a string (the default when absent or nil) looked up in
    // the null-terminated list by exact comparison: its position from 0. A
    // name not in the list raises "invalid option '<name>'".
    static int Option(LuaStack& stack, int index, const char* defaultName, const char* const list[]);
    // Cuts the stack to count values or pads it with nils.
    static void SetCount(LuaStack& stack, int count) noexcept;

    // A getter-setter over one stored flag: with at least one argument, cuts
    // the stack to one value and stores its truth; then pushes the stored
    // value as a boolean. Returns the result count (1).
    static int GetSetFlag(LuaStack& stack, bool& stored);

    // Truncation toward zero of a `float`, saturated to the int range; NaN
    // gives 0.
    static std::int32_t TruncateToInteger(float value) noexcept;
};

} // namespace application

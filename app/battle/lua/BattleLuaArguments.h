#pragma once

#include <cstdint>

#include "app/script/LuaArguments.h"

namespace application {

// How the functions of the Battle library read their arguments and push
// their results, on top of the main library's readers (LuaArguments). The
// errors are the Lua auxiliary library's own argument errors, raised by a
// long jump out of the calling function.
class BattleLuaArguments {
public:
    // A number or a numeric string, read as `float` and truncated toward
    // zero; anything else (nil included) raises "number expected".
    static std::int32_t Integer(LuaStack& stack, int index);
    // Absent or nil gives the default, as LuaArguments::OptInteger; every
    // negative value becomes -1.
    static std::int32_t OptIntegerNegativesMinusOne(LuaStack& stack, int index, std::int32_t defaultValue);
    // A number or a numeric string as `float`; anything else raises.
    static float Number(LuaStack& stack, int index);
    // A finite number as `float`, clamped to the range of `float`; NaN and
    // the infinities raise "finite number expected" (LuaArguments::FiniteNumber).
    static float FiniteFloat(LuaStack& stack, int index);
    // A side reduced to its lowest bit: 2 is side 0, -1 and 3 are side 1.
    static int Side(LuaStack& stack, int index);
    // A side that indexes a two-element array: only 0 and 1 are accepted,
    // any other value raises the argument error "side must be 0 or 1".
    static int StrictSide(LuaStack& stack, int index);
    // Absent or nil gives the default; anything else as StrictSide.
    static int OptStrictSide(LuaStack& stack, int index, int defaultSide);
    // An integer that must lie in [low, high]; outside it raises the argument
    // error "<low> to <high> expected".
    static std::int32_t IntegerInRange(LuaStack& stack, int index, std::int32_t low, std::int32_t high);
    // Whether the call passed at least `index` values: a setter that finds
    // its argument present takes an explicit nil as a value too.
    static bool IsPresent(LuaStack& stack, int index) noexcept;

    // Numeric results reach the scripts as `float` Lua numbers: the value is
    // rounded to `float` first, so 99,999,999 reads back as 100,000,000.
    static void PushNumber(LuaStack& stack, std::int32_t value) noexcept;
    static void PushNumber(LuaStack& stack, float value) noexcept;
};

} // namespace application

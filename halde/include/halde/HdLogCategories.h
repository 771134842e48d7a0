#pragma once

#include <cstdint>

namespace halde {

// Debug-log categories of lines that an ordinary start leaves out (the
// program's log switches name them), beside those of HdDebuggerLog.h.

// Each change of a local player's action word: two lines per key press,
// thousands in a session.
inline constexpr std::uint32_t kLogCategoryInput = 0x8;
// The storage's own failure lines ("Occurred Error in LoadData()" and the
// like). A first start reads files that do not exist yet, which is no fault;
// a save that fails is told with its reason by the storage client's line.
inline constexpr std::uint32_t kLogCategoryStorage = 0x10;
// The display's details: the X errors behind a window that is gone, the
// frame pacing's later decisions (its first is said in the default
// category).
inline constexpr std::uint32_t kLogCategoryDisplay = 0x100;

} // namespace halde

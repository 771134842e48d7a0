#pragma once

#include <cstdint>

namespace application {

// Debug-log categories of the script layer.
inline constexpr std::uint32_t kLogCategoryLuaError = 0x2;  // error reports and stack dumps
inline constexpr std::uint32_t kLogCategoryLuaTrace = 0x4;  // table traces, script seeds

} // namespace application

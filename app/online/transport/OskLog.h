#pragma once

#include <cstdint>

namespace application {

class OskContext;

// Log levels of the online layers: a line is written when its level is at
// most the stack's log threshold.
inline constexpr std::int32_t kOskLogError = 3;
inline constexpr std::int32_t kOskLogTrace = 8;
inline constexpr std::int32_t kOskLogDatagram = 9;

// Writes "> OSK: " and the formatted message as one line of the online
// debug-log category.
void oskLogPrintf(const OskContext& context, std::int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace application

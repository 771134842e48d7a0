#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "app/command/AvatarOpHistory.h"
#include "app/command/RapidFireRates.h"

namespace tarn_test {

// Input words as the player controller makes them: a direction sits in both
// the facing byte and the screen byte.
constexpr std::uint32_t Dir(std::uint32_t direction) { return direction | (direction << 8); }

inline constexpr std::uint32_t kRight = Dir(0x01);
inline constexpr std::uint32_t kDownRight = Dir(0x80);
inline constexpr std::uint32_t kDown = Dir(0x40);
inline constexpr std::uint32_t kLeft = Dir(0x10);
inline constexpr std::uint32_t kP = 0x10000;
inline constexpr std::uint32_t kK = 0x20000;

// A history filled oldest frame first: {word, frames} runs, so that the last
// run ends at frame 0.
inline void FillHistory(application::AvatarOpHistory& history,
                        std::initializer_list<std::pair<std::uint32_t, int>> runsOldestFirst)
{
    history.Clear();
    for (const auto& [word, frames] : runsOldestFirst) {
        for (int i = 0; i < frames; ++i) history.Push(word);
    }
}

// Puts the process-wide rapid-fire rates back to their values before the
// command file has run.
class ScopedDefaultRapidFireRates {
public:
    ScopedDefaultRapidFireRates() { application::command_table_detail::SetRapidFireRates({}); }
    ~ScopedDefaultRapidFireRates() { application::command_table_detail::SetRapidFireRates({}); }
    ScopedDefaultRapidFireRates(const ScopedDefaultRapidFireRates&) = delete;
    ScopedDefaultRapidFireRates& operator=(const ScopedDefaultRapidFireRates&) = delete;
};

} // namespace tarn_test

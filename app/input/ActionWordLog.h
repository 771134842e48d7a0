#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/input/InputHook.h"
#include "app/input/InputReader.h"

namespace application {

// Writes a debug-log line each time a local player's action word changes:
// "> Input: player 1 keyboard 00401000 ok a". It shows that keyboards and
// pads reach the players. The lines are of the input category, off unless
// asked for: a key press and its release make two, thousands in a session.
class ActionWordLog final : public InputHook {
public:
    static constexpr int kPlayerCount = 2;

    explicit ActionWordLog(InputRoot& root) : InputHook(root) {}

    void OnInputFrame(InputRoot& root) override;
    void OnExtraFrame(InputRoot& /*root*/) override {}

    // The first name of every set bit, separated by spaces.
    static std::string DescribeActionWord(std::uint32_t word);

private:
    std::array<InputReader, kPlayerCount> m_Readers{};
    std::array<std::uint32_t, kPlayerCount> m_Words{};
};

} // namespace application

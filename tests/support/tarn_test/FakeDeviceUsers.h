#pragma once

#include <cstdint>

#include "app/save/CoinIndicator.h"
#include "tarn_test/FakeInputNode.h"

namespace tarn_test {

// Raw device bits of the keyboard binding table, as a fake device's word
// gives them.
namespace raw_device_bits {
constexpr std::uint32_t kRawLightKick = 0x1; // confirms alone
constexpr std::uint32_t kRawHeavyKick = 0x2;
constexpr std::uint32_t kRawHeavyPunch = 0x8;
constexpr std::uint32_t kRawRight = 0x100;
constexpr std::uint32_t kRawUp = 0x200;
constexpr std::uint32_t kRawLeft = 0x400;
} // namespace raw_device_bits

// Makes the node's first two devices the game's only users, player 1 and
// player 2, as two players at the machine are.
inline void MakeFakeDevicesTheUsers(FakeInputNode& node)
{
    application::CoinIndicator& coins = application::CoinIndicator::GetInstance();
    coins.ClearUsers();
    node.Update();
    coins.AddUser(node.GetInput(0));
    coins.AddUser(node.GetInput(1));
}

} // namespace tarn_test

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
constexpr std::uint32_t kRawLightPunch = 0x4;
constexpr std::uint32_t kRawHeavyPunch = 0x8;
constexpr std::uint32_t kRawRight = 0x100;
constexpr std::uint32_t kRawUp = 0x200;
constexpr std::uint32_t kRawLeft = 0x400;
constexpr std::uint32_t kRawDown = 0x800;
constexpr std::uint32_t kRawStart = 0x1000;
} // namespace raw_device_bits

// A device word of the demo brawler's fireball motion facing right, at step
// `step` of it: down, down-forward, forward, each held two frames, then the
// light punch with forward still held; 0 after step 7. The fireball is a
// derived object named "projectile" in its side's list.
constexpr std::uint32_t FireballMotionWord(int step)
{
    using namespace raw_device_bits;
    switch (step) {
    case 0:
    case 1: return kRawDown;
    case 2:
    case 3: return kRawDown | kRawRight;
    case 4:
    case 5: return kRawRight;
    case 6:
    case 7: return kRawRight | kRawLightPunch;
    default: return 0;
    }
}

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

#pragma once

#include <array>
#include <cstdint>

namespace application {

// The numbers of the input layer: statuses, device kinds, ports, the raw word
// of the devices and the action word that readers make of it. Carries no data.
class InputRootConstants {
public:
    // Status of the platform input root.
    static constexpr int kStatusNotReady = 0;
    static constexpr int kStatusReady = 1;
    static constexpr int kStatusNoInputSystem = 4;

    // Device kinds, as nodes report them and controller-settings slots hold them.
    static constexpr int kDeviceKindNone = 0;
    static constexpr int kDeviceKindKeyboard = 1;
    static constexpr int kDeviceKindDirectInputPad = 2;
    static constexpr int kDeviceKindXInputPad = 3;

    // Ports of Inputs: the local players are 0 and 1; the online layer's
    // synchronised players are -2 and -3.
    static constexpr int kPortUnassigned = -1;
    static constexpr int kPortSyncPlayer0 = -2;
    static constexpr int kPortSyncPlayer1 = -3;

    // Binding slots of a binding set; the raw word has one bit per slot.
    enum BindingSlot : int {
        kBindingUp = 0,
        kBindingDown = 1,
        kBindingLeft = 2,
        kBindingRight = 3,
        kBindingStart = 4,
        kBindingSelect = 5,
        kBindingLightPunch = 6,
        kBindingHeavyPunch = 7,
        kBindingLightKick = 8,
        kBindingHeavyKick = 9,
        kBindingPunchKickLight = 10,  // light punch + light kick
        kBindingPunchKickHeavy = 11,  // heavy punch + heavy kick
        kBindingPunchesBoth = 12,     // light punch + heavy punch
        kBindingKicksBoth = 13,       // light kick + heavy kick
        kBindingMacro = 14,           // light kick + heavy punch
        kBindingUnnamed = 15,
        kBindingKeyRecord = 16,
        kBindingKeyReplay = 17,
        kBindingKeyReplayLoop = 18,
        kBindingCount = 19,
    };

    // Raw bit of each binding slot.
    static constexpr std::array<std::uint32_t, kBindingCount> kBindingRawBits = {
        0x200, 0x800, 0x400, 0x100, 0x1000, 0x2000, 0x4, 0x8, 0x1, 0x2,
        0x20, 0x80, 0x10, 0x40, 0x100000, 0x10000, 0x20000, 0x40000, 0x80000,
    };
    // Keyboard-only raw bits; only player 1's reader turns them into actions.
    static constexpr std::uint32_t kRawEnter = 0x200000;
    static constexpr std::uint32_t kRawEscape = 0x400000;

    // The action word.
    static constexpr std::uint32_t kActionRight = 0x1;
    static constexpr std::uint32_t kActionUp = 0x2;
    static constexpr std::uint32_t kActionLeft = 0x4;
    static constexpr std::uint32_t kActionDown = 0x8;
    static constexpr std::uint32_t kActionBattleLp = 0x10;
    static constexpr std::uint32_t kActionBattleLk = 0x20;
    static constexpr std::uint32_t kActionBattleHp = 0x40;
    static constexpr std::uint32_t kActionBattleHk = 0x80;
    static constexpr std::uint32_t kActionAttackMask = 0xF0;
    static constexpr std::uint32_t kActionOrderA = 0x100;
    static constexpr std::uint32_t kActionOrderB = 0x200;
    static constexpr std::uint32_t kActionOrderC = 0x400;
    static constexpr std::uint32_t kActionOk = 0x1000;
    static constexpr std::uint32_t kActionCancel = 0x2000;
    static constexpr std::uint32_t kActionSkip = 0x4000;
    static constexpr std::uint32_t kActionStart = 0x8000;
    static constexpr std::uint32_t kActionUnnamed15 = 0x10000;
    static constexpr std::uint32_t kActionStartExtra = 0x20000;
    static constexpr std::uint32_t kActionShiftUp = 0x40000;
    static constexpr std::uint32_t kActionShiftDown = 0x80000;
    static constexpr std::uint32_t kActionX = 0x100000;
    static constexpr std::uint32_t kActionY = 0x200000;
    static constexpr std::uint32_t kActionA = 0x400000;
    static constexpr std::uint32_t kActionB = 0x800000;
    static constexpr std::uint32_t kActionSelect = 0x1000000;
    static constexpr std::uint32_t kActionKeyRecord = 0x2000000;
    static constexpr std::uint32_t kActionKeyReplay = 0x4000000;
    static constexpr std::uint32_t kActionKeyReplayLoop = 0x8000000;
    static constexpr std::uint32_t kActionL2 = 0x10000000;
    static constexpr std::uint32_t kActionR2 = 0x20000000;
    static constexpr std::uint32_t kActionL3 = 0x40000000;
    static constexpr std::uint32_t kActionR3 = 0x80000000;
    static constexpr std::uint32_t kActionUpDown = kActionUp | kActionDown;
    static constexpr std::uint32_t kActionLeftRight = kActionLeft | kActionRight;

    // Action bits of each binding slot.
    static constexpr std::array<std::uint32_t, kBindingCount> kBindingActionBits = {
        kActionUp,
        kActionDown,
        kActionLeft,
        kActionRight,
        kActionStart,
        kActionSelect,
        kActionBattleLp,
        kActionBattleHp,
        kActionBattleLk,
        kActionBattleHk,
        kActionBattleLp | kActionBattleLk,
        kActionBattleHp | kActionBattleHk,
        kActionBattleLp | kActionBattleHp,
        kActionBattleLk | kActionBattleHk,
        kActionBattleLk | kActionBattleHp,
        kActionUnnamed15,
        kActionKeyRecord,
        kActionKeyReplay,
        kActionKeyReplayLoop,
    };

protected:
    ~InputRootConstants() = default;
};

} // namespace application

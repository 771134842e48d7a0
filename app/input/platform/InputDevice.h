#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/input/ControllerSettings.h"
#include "app/input/InputRootConstants.h"
#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"

namespace application::platform {

// One keyboard or game pad of the platform input node. The game thread polls
// it once per frame and per catch-up pass; a poll turns the controls held now
// into the raw word (one bit per binding slot, looked up in the device's
// binding set in the controller settings) and notes the code of the last
// pressed control. Each device registers with the controller settings as
// the last step of its construction and leaves them when it is destroyed.
class InputDevice : public halde::HdRefCountable<InputDevice, halde::HdAtomicInt>, public InputRootConstants {
public:
    static constexpr int kStateBlockSize = 256;
    using StateBlock = std::array<std::uint8_t, kStateBlockSize>;
    // The last code when no control was found held.
    static constexpr int kNoCode = 255;
    // Pad control codes besides the buttons 0 to 31.
    static constexpr int kCodeUp = 32;
    static constexpr int kCodeDown = 33;
    static constexpr int kCodeLeft = 34;
    static constexpr int kCodeRight = 35;
    static constexpr int kCodeZPositive = 36;
    static constexpr int kCodeZNegative = 37;

    InputDevice(ControllerSettings& settings, int deviceIndex, std::u16string name);
    ~InputDevice() override = default;

    virtual void Poll() = 0;
    // Strength 1 is the weak vibration, any other value the strong one.
    virtual void Rumble(int /*strength*/) {}
    virtual void StopRumble() {}
    virtual int GetKind() const { return kDeviceKindNone; }
    virtual int GetAuxValue() const { return 0; }
    virtual bool IsConnected() const = 0;
    // The id SDL gives a pad while it stays plugged in; -1 for keyboards.
    virtual int GetPadInstanceId() const { return -1; }

    // Set once the device was opened (XInput-class pads: from their
    // construction); the node is ready once every pad has it.
    bool HasConnectedFlag() const noexcept { return m_FlgConnected; }

    std::uint32_t GetRawWord() const noexcept { return m_RawWord; }
    int GetLastCode() const noexcept { return m_LastCode; }
    // A pad's place in the pad list; a keyboard's player.
    int GetDeviceIndex() const noexcept { return m_DeviceIndex; }
    void SetDeviceIndex(int index) noexcept { m_DeviceIndex = index; }
    const std::u16string& GetName() const noexcept { return m_Name; }
    // The keyboard's key states by key code (0x80 held); pads leave it zero.
    const StateBlock& GetStateBlock() const noexcept { return m_StateBlock; }

    // The raw bit of the first binding slot that holds a pad control code;
    // 0 when none does. A pad control sets one slot only.
    static std::uint32_t LookUpPadCode(const ControllerSettings::BindingSet& bindings, int code) noexcept;
    // Right and left held together drop both, as do up and down.
    static std::uint32_t CancelOppositeDirections(std::uint32_t word) noexcept;

protected:
    ControllerSettings& m_Settings;
    bool m_FlgConnected = false;
    std::uint32_t m_RawWord = 0;
    int m_LastCode = kNoCode;
    int m_DeviceIndex;
    std::u16string m_Name;
    StateBlock m_StateBlock{};
};

} // namespace application::platform

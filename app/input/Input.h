#pragma once

#include <cstdint>

#include "app/input/InputRootConstants.h"
#include "halde/HdRefCountable.h"

namespace application {

class InputNode;

// The fields of an Input.
class InputBase {
protected:
    int m_Port = InputRootConstants::kPortUnassigned;
    InputNode* m_Owner = nullptr; // cleared when the node dies
    int m_DeviceId = 0;
    std::uint32_t m_CurrentWord = 0;
    std::uint32_t m_PreviousWord = 0;
    bool m_FlgConnected = false;
    int m_DeviceKind = InputRootConstants::kDeviceKindNone;
};

// One device of a node as a player sees it: its port, its raw words of this
// frame and the last, whether it is connected and what kind of device it is.
// Its node fills it in InputNode::Update. An Input may outlive its node; it
// then keeps its last words and has no owner.
class Input final : public halde::HdRefCountable<Input, int>, public InputBase {
public:
    Input(InputNode& owner, int deviceId, std::uint32_t word) noexcept;

    int GetPort() const noexcept { return m_Port; }
    void SetPort(int port) noexcept { m_Port = port; }
    InputNode* GetOwner() const noexcept { return m_Owner; }
    int GetDeviceId() const noexcept { return m_DeviceId; }
    std::uint32_t GetCurrentWord() const noexcept { return m_CurrentWord; }
    std::uint32_t GetPreviousWord() const noexcept { return m_PreviousWord; }
    bool IsConnected() const noexcept { return m_FlgConnected; }
    int GetDeviceKind() const noexcept { return m_DeviceKind; }

private:
    friend class InputNode;
};

} // namespace application

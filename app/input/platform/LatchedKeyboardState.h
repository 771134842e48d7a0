#pragma once

#include "app/input/platform/KeyboardStateSource.h"
#include "app/input/platform/SdlEventLatch.h"

namespace application::platform {

// The keys of an event latch: each refresh copies the keys held or pressed
// since the previous refresh, which every keyboard of the poll then reads.
class LatchedKeyboardState final : public KeyboardStateSource {
public:
    explicit LatchedKeyboardState(SdlEventLatch& latch) : m_Latch(latch) {}

    void Refresh() override { m_FlgFocused = m_Latch.TakeKeyboard(m_States); }
    std::span<const std::uint8_t> GetScancodeStates() override
    {
        if (!m_FlgFocused) return {};
        return m_States;
    }

private:
    SdlEventLatch& m_Latch;
    SdlEventLatch::ScancodeStates m_States{};
    bool m_FlgFocused = false;
};

} // namespace application::platform

#pragma once

#include <cstdint>
#include <map>

#include "app/input/ControllerTypeQuery.h"

namespace application {

// A client input service that knows controllers at some gamepad indexes;
// handles are the index plus 100.
class FakeControllerTypeQuery final : public ControllerTypeQuery {
public:
    void RunFrame() override { ++m_RunCount; }
    std::uint64_t GetControllerForGamepadIndex(int index) override
    {
        return m_Types.count(index) ? static_cast<std::uint64_t>(index) + 100 : 0;
    }
    int GetInputTypeForHandle(std::uint64_t handle) override
    {
        auto found = m_Types.find(static_cast<int>(handle) - 100);
        return found == m_Types.end() ? 0 : found->second;
    }

    std::map<int, int> m_Types; // gamepad index -> type
    int m_RunCount = 0;
};

} // namespace application

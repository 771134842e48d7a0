/*
 * Keeps a fixed table of controller handles and types under one mutex: publishing fills the first
 * free place and returns its index, by which the entry is later read or withdrawn.
 */
#include "app/input/platform/ControllerTypeQueryImpl.h"

namespace application::platform {

int ControllerTypeQueryImpl::Publish(std::uint64_t handle, int type)
{
    std::lock_guard lock(m_Mutex);
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        // Handle 0 marks a free place, so an entry published with it would be overwritten by the
        // next one.
        if (m_Entries[i].m_Handle == 0) {
            m_Entries[i] = {handle, type};
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ControllerTypeQueryImpl::Withdraw(int gamepadIndex)
{
    std::lock_guard lock(m_Mutex);
    // The range test lets a pad pass on the -1 of a failed Publish without harm.
    if (gamepadIndex >= 0 && gamepadIndex < kGamepadIndexCount) m_Entries[static_cast<std::size_t>(gamepadIndex)] = {};
}

std::uint64_t ControllerTypeQueryImpl::GetControllerForGamepadIndex(int index)
{
    std::lock_guard lock(m_Mutex);
    if (index < 0 || index >= kGamepadIndexCount) return 0;
    return m_Entries[static_cast<std::size_t>(index)].m_Handle;
}

int ControllerTypeQueryImpl::GetInputTypeForHandle(std::uint64_t handle)
{
    std::lock_guard lock(m_Mutex);
    // Without this test, 0 would match the free places.
    if (handle == 0) return 0;
    for (const Entry& entry : m_Entries) {
        if (entry.m_Handle == handle) return entry.m_Type;
    }
    return 0;
}

} // namespace application::platform

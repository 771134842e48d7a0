/*
 * Starts an Input with both words equal, so its first reading shows no change.
 */
#include "app/input/Input.h"

namespace application {

Input::Input(InputNode& owner, int deviceId, std::uint32_t word) noexcept
{
    m_Owner = &owner;
    m_DeviceId = deviceId;
    m_CurrentWord = word;
    m_PreviousWord = word;
}

} // namespace application

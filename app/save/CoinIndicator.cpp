#include "app/save/CoinIndicator.h"

#include "app/input/InputRoot.h"

namespace application {

CoinIndicator& CoinIndicator::GetInstance()
{
    static CoinIndicator instance;
    return instance;
}

int CoinIndicator::FindSceneModeId(std::string_view name) noexcept
{
    for (const SceneModeEntry& entry : kSceneModes) {
        if (entry.m_Name == name) return entry.m_Id;
    }
    return -1;
}

halde::HdRefCountablePtr<Input> CoinIndicator::GetUserInput(int slot) const
{
    if (slot < 0) return InputRoot::GetInstance().GetInput(slot);
    if (slot >= GetUserCount()) return nullptr;
    return m_Users[static_cast<std::size_t>(slot)].m_Input;
}

} // namespace application

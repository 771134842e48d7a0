#include "app/save/OwnerSetting.h"

namespace application {

OwnerSetting& OwnerSetting::GetInstance()
{
    static OwnerSetting instance;
    return instance;
}

void OwnerSetting::ResetToDefaults() noexcept
{
    m_Language = m_DefaultLanguage;
    m_FrameRate = kDefaultFrameRate;
    m_DisplayMode = kDefaultDisplayMode;
    m_Resolution = kDefaultResolution;
}

} // namespace application

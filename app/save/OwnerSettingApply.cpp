/*
 * Pushes stored settings outward: volume levels go to the sound engine through a caller-supplied
 * setter, window size and display mode to the device as requests. Nothing is remembered here, so a
 * changed setting needs another call.
 */
#include "app/save/OwnerSettingApply.h"

#include <algorithm>

#include "app/save/DisplayModeSize.h"
#include "app/save/OwnerSetting.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

constexpr float kVolumeScale = 0.43f;

} // namespace

float ScaleVolumeParameter(float volume) noexcept
{
    const float scaled = volume * kVolumeScale;
    // Audible levels never drop below 1: level 1 gives 0.43 and level 2 gives 0.86, both raised to
    // 1, while level 3 gives 1.29 and stays.
    return scaled == 0.0f ? 0.0f : std::max(1.0f, scaled);
}

float GetVolumeParameterValue(std::uint32_t level) noexcept { return ScaleVolumeParameter(static_cast<float>(level)); }

void ApplySoundVolumes(const OwnerSetting& settings, const GlobalSoundParameterSetter& setParameter)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!setParameter) return;
    setParameter("volume_parameter_ambience", GetVolumeParameterValue(settings.GetAMBIENCEVolume()));
    setParameter("volume_parameter_bgm", GetVolumeParameterValue(settings.GetBGMVolume()));
    setParameter("volume_parameter_se", GetVolumeParameterValue(settings.GetSEVolume()));
    setParameter("volume_parameter_voice", GetVolumeParameterValue(settings.GetVOICEVolume()));
    setParameter("volume_parameter_voicechat", static_cast<float>(settings.GetVOICECHATVolume()));
}

void ApplyDisplaySettings(const OwnerSetting& settings, halde::platform::DeviceBase& device)
{
    int width = 0;
    int height = 0;
    GetDisplayModeSize(settings.GetResolution(), width, height);
    device.RequestWindowSize(width, height);
    device.RequestDisplayMode(static_cast<int>(settings.GetDisplayMode()));
}

} // namespace application

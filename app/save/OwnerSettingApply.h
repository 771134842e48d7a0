#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace halde::platform {
class DeviceBase;
}

namespace application {

class OwnerSetting;

// The settings that are pushed into other components instead of being read
// where they are needed.

// Sets one global game parameter of the sound engine (all game objects, no
// transition, linear curve). The caller provides it, so that the settings do
// not depend on the sound layer.
using GlobalSoundParameterSetter = std::function<void(std::string_view name, float value)>;

// The sound-engine value of a volume: x = volume x 0.43 in single
// precision; 0 when x is 0, else max(1, x). Also what the scripts' volume
// parameters (Wwise.SetRTPC) are sent as.
float ScaleVolumeParameter(float volume) noexcept;

// The sound-engine value of a volume level: 0 for level 0, else
// max(1, level x 0.43) in single precision (10 gives 4.3, 20 gives 8.6).
float GetVolumeParameterValue(std::uint32_t level) noexcept;

// Sets "volume_parameter_ambience", "volume_parameter_bgm",
// "volume_parameter_se" and "volume_parameter_voice" from the four volume
// levels, in this order, and last "volume_parameter_voicechat" to the voice
// chat level unscaled.
void ApplySoundVolumes(const OwnerSetting& settings, const GlobalSoundParameterSetter& setParameter);

// Asks the running display device for the display mode and the window size
// of the settings; the device applies them on the main thread (the mode only
// when it is not paused). A size number outside 1 to 11 asks for -1 by -1.
void ApplyDisplaySettings(const OwnerSetting& settings, halde::platform::DeviceBase& device);

} // namespace application

// The controller settings file ("tarn/input.config") as the settings' load
// request reads and applies it, with a keyboard and a pad registered. The
// input is the file's unscrambled bytes (the "enc2" tag and records); the
// target scrambles them as the program writes them, so that the fuzzer works
// on the records.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuietLog.h"
#include "FuzzUserFolder.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/InputRootConstants.h"
#include "app/io/SaveScrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    using namespace application;
    std::vector<std::uint8_t> file(data, data + size);
    SaveScrambler::GetProgramScrambler().Scramble(file);
    tarn_fuzz::FuzzUserFolder::Store("tarn/input.config", file.data(), file.size());

    ControllerSettings settings(Renderer::GetInstance(), SaveScrambler::GetProgramScrambler());
    settings.RegisterDevice(InputRootConstants::kDeviceKindKeyboard, 0, u"Keyboard");
    settings.RegisterDevice(InputRootConstants::kDeviceKindDirectInputPad, 0, u"Fuzz pad");
    settings.RegisterDevice(InputRootConstants::kDeviceKindXInputPad, 1, u"XInput pad");
    if (!settings.RequestLoad()) return 0;
    for (int frame = 0; frame < 10 && settings.IsBusy(); ++frame) settings.OnRendererEvent(Renderer::kHookEndOfFrame);
    return 0;
}

#include "middleware/sound/AudioOutput.h"

#include <SDL.h>

#include "middleware/sound/SoundTypes.h"

namespace middleware::sound {

namespace {
// Frames per device buffer: about 21 ms at 48 kHz, short enough that a
// posted event is heard within two frames of the game.
constexpr Uint16 kDeviceBufferFrames = 1024;
} // namespace

bool AudioOutput::Open(int sampleRate, MixFunction mix, void* user, std::string& error)
{
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    m_Mix = mix;
    m_User = user;
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kOutputChannels;
    wanted.samples = kDeviceBufferFrames;
    wanted.callback = &AudioOutput::Pull;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts from our format to the device's.
    m_Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (m_Device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(m_Device, 0);
    return true;
}

void AudioOutput::Close()
{
    if (m_Device == 0) return;
    SDL_CloseAudioDevice(m_Device);
    m_Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Pull(void* self, std::uint8_t* stream, int length)
{
    auto& output = *static_cast<AudioOutput*>(self);
    const std::size_t frames = static_cast<std::size_t>(length) / (sizeof(float) * kOutputChannels);
    output.m_Mix(output.m_User, reinterpret_cast<float*>(stream), frames);
}

} // namespace middleware::sound

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace middleware::sound {

// The SDL2 audio device the engine mixes into: interleaved float stereo at
// the engine's rate (SDL converts to whatever the hardware takes). The mix
// function runs on SDL's audio thread.
class AudioOutput {
public:
    using MixFunction = void (*)(void* user, float* frames, std::size_t frameCount);

    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    ~AudioOutput() { Close(); }

    // Starts the audio subsystem and the default device. False, with error
    // set and nothing left open, when SDL has no usable device.
    bool Open(int sampleRate, MixFunction mix, void* user, std::string& error);
    // Stops pulling (waits for a running callback) and closes the device.
    void Close();

    bool IsOpen() const { return m_Device != 0; }

private:
    static void Pull(void* self, std::uint8_t* stream, int length);

    std::uint32_t m_Device = 0;
    MixFunction m_Mix = nullptr;
    void* m_User = nullptr;
};

} // namespace middleware::sound

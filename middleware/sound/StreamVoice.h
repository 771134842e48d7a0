#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace middleware::sound {

// A voice fed while it plays: one producer thread (a movie's decoder) writes
// interleaved float stereo frames at the engine's rate into a ring, and the
// mixer pulls them on the audio thread. Neither side blocks or allocates:
// a full ring takes fewer frames than offered, an empty one plays silence.
// While stopped the voice is silent and nothing is taken from the ring.
class StreamVoice {
public:
    // The volume that silences the voice exactly.
    static constexpr int kSilentVolume = -10000;

    // capacityFrames stereo frames at sampleRate.
    StreamVoice(int sampleRate, std::size_t capacityFrames);
    StreamVoice(const StreamVoice&) = delete;
    StreamVoice& operator=(const StreamVoice&) = delete;

    int GetSampleRate() const noexcept { return m_SampleRate; }
    std::size_t GetCapacity() const noexcept { return m_Capacity; }

    // Producer: appends up to frameCount frames; returns how many fit.
    std::size_t Write(const float* frames, std::size_t frameCount);
    // Frames written and not yet mixed.
    std::size_t GetQueuedFrames() const noexcept;

    // Volume in hundredths of a decibel: gain 10^(volume / 2000), clamped
    // to kSilentVolume..0, and exactly 0 at kSilentVolume.
    void SetVolume(int hundredths) noexcept;
    float GetGain() const noexcept { return m_Gain.load(std::memory_order_relaxed); }
    static float GainFromVolume(int hundredths) noexcept;

    void SetPlaying(bool playing) noexcept { m_FlgPlaying.store(playing, std::memory_order_relaxed); }
    bool IsPlaying() const noexcept { return m_FlgPlaying.load(std::memory_order_relaxed); }

    // Consumer (the mixer): adds up to frameCount frames times the gain to
    // out while playing; a ring that runs dry leaves the rest untouched.
    void MixInto(float* out, std::size_t frameCount) noexcept;

private:
    int m_SampleRate;
    std::size_t m_Capacity;
    // One slot more than the capacity keeps full and empty apart.
    std::unique_ptr<float[]> m_Samples;
    std::atomic<std::size_t> m_ReadIndex{0};
    std::atomic<std::size_t> m_WriteIndex{0};
    std::atomic<float> m_Gain{1.0f};
    std::atomic<bool> m_FlgPlaying{false};
};

} // namespace middleware::sound

/*
 * A single-producer, single-consumer ring of stereo frames that needs no lock. The producer
 * advances only the write index and the mixer only the read index; each loads the other's index
 * with acquire to learn how far it may go. Equal indices mean empty, and one slot always stays
 * unused. Gain and the playing flag are independent atomics that order nothing else.
 */
#include "middleware/sound/StreamVoice.h"

#include <algorithm>
#include <cmath>

#include "middleware/sound/SoundTypes.h"

namespace middleware::sound {

namespace {

constexpr std::size_t kChannels = static_cast<std::size_t>(kOutputChannels);

} // namespace

StreamVoice::StreamVoice(int sampleRate, std::size_t capacityFrames)
    : m_SampleRate(sampleRate),
      m_Capacity(std::max<std::size_t>(capacityFrames, 1)),
      m_Samples(new float[(m_Capacity + 1) * kChannels]())
{
}

std::size_t StreamVoice::GetQueuedFrames() const noexcept
{
    const std::size_t read = m_ReadIndex.load(std::memory_order_acquire);
    const std::size_t write = m_WriteIndex.load(std::memory_order_acquire);
    return write >= read ? write - read : write + m_Capacity + 1 - read;
}

std::size_t StreamVoice::Write(const float* frames, std::size_t frameCount)
{
    const std::size_t slots = m_Capacity + 1;
    std::size_t write = m_WriteIndex.load(std::memory_order_relaxed);
    const std::size_t read = m_ReadIndex.load(std::memory_order_acquire);
    const std::size_t queued = write >= read ? write - read : write + slots - read;
    // With capacity 4 there are 5 slots; write 1 and read 3 give 1 + 5 - 3 = 3 queued frames, so
    // one more fits.
    const std::size_t count = std::min(frameCount, m_Capacity - queued);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(frames + i * kChannels, kChannels, &m_Samples[write * kChannels]);
        write = write + 1 == slots ? 0 : write + 1;
    }
    // Published after the copies, so a mixer that sees the new index also sees the samples.
    m_WriteIndex.store(write, std::memory_order_release);
    return count;
}

float StreamVoice::GainFromVolume(int hundredths) noexcept
{
    if (hundredths <= kSilentVolume) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    // For example, -2000 gives 10^-1 = 0.1.
    return static_cast<float>(std::pow(10.0, static_cast<double>(hundredths) / 2000.0));
}

void StreamVoice::SetVolume(int hundredths) noexcept
{
    m_Gain.store(GainFromVolume(hundredths), std::memory_order_relaxed);
}

void StreamVoice::MixInto(float* out, std::size_t frameCount) noexcept
{
    if (!IsPlaying()) return;
    const std::size_t slots = m_Capacity + 1;
    std::size_t read = m_ReadIndex.load(std::memory_order_relaxed);
    const std::size_t write = m_WriteIndex.load(std::memory_order_acquire);
    const float gain = GetGain();
    for (std::size_t i = 0; i < frameCount && read != write; ++i) {
        for (std::size_t c = 0; c < kChannels; ++c) out[i * kChannels + c] += gain * m_Samples[read * kChannels + c];
        read = read + 1 == slots ? 0 : read + 1;
    }
    // Release hands the slots back only after their samples have been read.
    m_ReadIndex.store(read, std::memory_order_release);
}

} // namespace middleware::sound

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace middleware::sound {

// Decoded audio: interleaved float samples in -1..1, mono or stereo, at the
// file's own rate (the mixer resamples).
struct SoundMedia {
    int m_SampleRate = 0;
    int m_Channels = 0;
    std::vector<float> m_Samples;

    std::size_t GetFrameCount() const { return m_Channels > 0 ? m_Samples.size() / static_cast<std::size_t>(m_Channels) : 0; }
};

// Limits every reader applies before it allocates: one media file holds at
// most this many frames (about six minutes at 48 kHz).
inline constexpr std::size_t kMaxMediaFrames = std::size_t{1} << 24;
inline constexpr int kMaxMediaChannels = 2;

} // namespace middleware::sound

#pragma once

#include <cstddef>

namespace middleware::video {

// Where a movie's sound goes: interleaved float stereo frames at the sink's
// rate, written by the decode thread as it decodes. The sink never blocks
// it (a sink that is full drops the excess).
class MovieAudioSink {
public:
    virtual ~MovieAudioSink() = default;

    // 0: the sound is not wanted and is not decoded.
    virtual int GetSampleRate() const = 0;
    virtual void WriteFrames(const float* frames, std::size_t frameCount) = 0;
};

} // namespace middleware::video

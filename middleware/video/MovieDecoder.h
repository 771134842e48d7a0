#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "middleware/video/MovieAudioSink.h"
#include "middleware/video/MovieClock.h"
#include "middleware/video/MovieFrame.h"
#include "middleware/video/MovieSource.h"

namespace middleware::video {

namespace moviedecoder_detail {
class Streams;
}

// Plays one movie file: an ASF file with a WMV2 picture stream and an
// optional WMA v2 sound stream (nothing else is demuxed or decoded). A
// decode thread decodes the picture one frame ahead of the presentation
// clock and publishes each frame when its time comes; the sound goes to the
// audio sink as it is decoded. The movie's position is the clock's time
// while it runs, kept while it is paused.
//
// Threads: the owner (the game thread) calls everything here; only the
// decode thread touches the demuxer and the codecs after Open. The thread
// fills a back frame and swaps it with the published one under m_FrameLock,
// under which VisitFrame reads.
class MovieDecoder {
public:
    static constexpr int kMaxFrameSize = 4096;

    // Reads the file's header and starts the decode thread, paused at 0.
    // Null, with error set, when the file is not such a movie or its picture
    // does not decode to 4:2:0 planes.
    static std::unique_ptr<MovieDecoder> Open(std::unique_ptr<MovieSource> source, const MovieClock& clock,
                                              MovieAudioSink* audio, std::string& error);
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;
    // Stops the decode thread.
    ~MovieDecoder();

    int GetWidth() const noexcept { return m_Width; }
    int GetHeight() const noexcept { return m_Height; }
    // From the file's header, in seconds (0 when it does not say).
    double GetDuration() const noexcept { return m_Duration; }
    bool HasAudio() const noexcept { return m_FlgAudio; }

    // Starts or pauses the presentation clock; a paused movie decodes at
    // most the next frame.
    void Run();
    void Pause();
    bool IsRunning() const;
    // Seconds of running time since the start.
    double GetPosition() const;
    // True once, at the first call after the last frame's time has passed.
    bool TakeEnd();

    // Calls visit(const MovieFrame&) with the published frame, under the
    // frame lock; false (not calling it) before the first frame.
    template <class Visit>
    bool VisitFrame(Visit&& visit) const
    {
        std::lock_guard lock(m_FrameLock);
        if (m_Published.m_Number < 0) return false;
        visit(m_Published);
        return true;
    }

    // Frames decoded so far (the decode thread's count).
    std::int64_t GetDecodedFrameCount() const;

private:
    MovieDecoder(std::unique_ptr<moviedecoder_detail::Streams> streams, const MovieClock& clock);

    void RunThread();
    // Under m_StateLock.
    double GetPositionLocked() const;
    void Publish();

    std::unique_ptr<moviedecoder_detail::Streams> m_Streams;
    const MovieClock& m_Clock;
    int m_Width = 0;
    int m_Height = 0;
    double m_Duration = 0.0;
    bool m_FlgAudio = false;

    mutable std::mutex m_StateLock;
    std::condition_variable m_Signal;
    bool m_FlgRunning = false;
    bool m_FlgStop = false;
    bool m_FlgEnd = false;
    bool m_FlgEndTaken = false;
    double m_RunningSince = 0.0;
    double m_Elapsed = 0.0;
    std::int64_t m_DecodedFrames = 0;

    // The decode thread's own.
    MovieFrame m_Back;

    mutable std::mutex m_FrameLock;
    MovieFrame m_Published;

    std::thread m_Thread;
};

} // namespace middleware::video

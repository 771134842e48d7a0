#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "middleware/video/MovieAudioSink.h"
#include "middleware/video/MovieFrame.h"
#include "middleware/video/MovieSource.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace middleware::video::moviedecoder_detail {

// The demuxer, the codecs and the resampler of one movie, used by one thread
// at a time (the opener, then the decode thread). Reads only through the
// movie source.
class Streams {
public:
    static std::unique_ptr<Streams> Open(std::unique_ptr<MovieSource> source, MovieAudioSink* audio,
                                         std::string& error);
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;
    ~Streams();

    int GetWidth() const noexcept { return m_Width; }
    int GetHeight() const noexcept { return m_Height; }
    double GetDuration() const noexcept { return m_Duration; }
    double GetFrameDuration() const noexcept { return m_FrameDuration; }
    bool HasAudio() const noexcept { return m_Audio != nullptr; }

    // Decodes up to the next picture (sending the sound met on the way to
    // the sink) and copies it into frame; false at the end of the movie.
    bool DecodeNextFrame(MovieFrame& frame);

private:
    Streams() = default;

    bool OpenFile(std::unique_ptr<MovieSource> source, std::string& error);
    bool OpenVideo(std::string& error);
    void OpenAudio(MovieAudioSink* sink);
    // Reads one packet into the decoders; false at the end of the file.
    bool FeedPacket();
    void DrainAudio();
    bool CopyPicture(MovieFrame& frame);

    static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t SeekSource(void* opaque, std::int64_t offset, int whence);

    std::unique_ptr<MovieSource> m_Source;
    std::int64_t m_SourcePosition = 0;
    AVIOContext* m_Io = nullptr;
    AVFormatContext* m_Format = nullptr;
    AVCodecContext* m_Video = nullptr;
    AVCodecContext* m_Audio = nullptr;
    SwrContext* m_Resampler = nullptr;
    AVFrame* m_Frame = nullptr;
    AVPacket* m_Packet = nullptr;
    MovieAudioSink* m_Sink = nullptr;
    int m_VideoStream = -1;
    int m_AudioStream = -1;
    int m_Width = 0;
    int m_Height = 0;
    double m_Duration = 0.0;
    double m_FrameDuration = 0.04;
    double m_TimeBase = 0.0;
    std::int64_t m_StartTime = 0;
    double m_LastTime = -1.0;
    std::int64_t m_FrameCount = 0;
    bool m_FlgInputDone = false;
    std::vector<float> m_Samples;
};

} // namespace middleware::video::moviedecoder_detail

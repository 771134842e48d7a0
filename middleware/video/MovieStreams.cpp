/*
 * Demuxes and decodes a movie with libav, reading its bytes through a MovieSource. Open sets up
 * the file, then the picture, then the sound; a failure in the first two refuses the movie, while
 * one in the sound leaves it silent. After that DecodeNextFrame drives everything: it pulls
 * pictures from the decoder and feeds it packets when it runs dry, and sound packets met on the
 * way are decoded, resampled and written to the sink at once. Pictures and sound share m_Frame and
 * m_Packet, so all of this must stay on one thread at a time.
 */
#include "middleware/video/MovieStreams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace middleware::video::moviedecoder_detail {

namespace {

constexpr int kIoBufferSize = 32 * 1024;
// Our movies are ASF files with WMV2 pictures and WMA v2 sound, as
// tools/video makes them; nothing else is demuxed or decoded.
constexpr const char* kFormatName = "asf";
constexpr const char* kCodecNames = "wmv2,wmav2";

std::string DescribeError(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

} // namespace

std::unique_ptr<Streams> Streams::Open(std::unique_ptr<MovieSource> source, MovieAudioSink* audio, std::string& error)
{
    // libav's own log would repeat every fault of a broken file on standard
    // error; the caller gets one message instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    std::unique_ptr<Streams> streams(new Streams);
    if (!source || !streams->OpenFile(std::move(source), error) || !streams->OpenVideo(error)) return nullptr;
    streams->OpenAudio(audio);
    streams->m_Frame = av_frame_alloc();
    streams->m_Packet = av_packet_alloc();
    if (!streams->m_Frame || !streams->m_Packet) {
        error = "out of memory";
        return nullptr;
    }
    return streams;
}

// Also cleans up after an Open that failed halfway, since the libav free functions accept null
// pointers. The format context goes before m_Io because it reads through it. The buffer is freed
// through m_Io, as libav may have replaced the one OpenFile allocated, and avio_context_free does
// not free it.
Streams::~Streams()
{
    av_packet_free(&m_Packet);
    av_frame_free(&m_Frame);
    swr_free(&m_Resampler);
    avcodec_free_context(&m_Audio);
    avcodec_free_context(&m_Video);
    avformat_close_input(&m_Format);
    if (m_Io) av_freep(&m_Io->buffer);
    avio_context_free(&m_Io);
}

// libav's read callback. The end of the file has to be AVERROR_EOF rather than 0, and a short read
// is fine. The position is counted here because MovieSource cannot report it and SeekSource needs
// it for SEEK_CUR.
int Streams::ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto& self = *static_cast<Streams*>(opaque);
    const std::int64_t count = self.m_Source->Read(buffer, size);
    if (count < 0) return AVERROR(EIO);
    if (count == 0) return AVERROR_EOF;
    self.m_SourcePosition += count;
    return static_cast<int>(count);
}

// libav's seek callback. It turns each request into an offset from the start: SEEK_END with -100
// in a file of 1000 bytes seeks to 900. AVSEEK_SIZE asks only for the length and moves nothing.
// m_SourcePosition changes only once the source has moved, so a failed seek leaves it as it was.
std::int64_t Streams::SeekSource(void* opaque, std::int64_t offset, int whence)
{
    auto& self = *static_cast<Streams*>(opaque);
    const std::int64_t size = self.m_Source->GetSize();
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size >= 0 ? size : AVERROR(ENOSYS);
    case SEEK_SET: break;
    case SEEK_CUR: offset += self.m_SourcePosition; break;
    case SEEK_END:
        if (size < 0) return AVERROR(ENOSYS);
        offset += size;
        break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0 || (size >= 0 && offset > size) || !self.m_Source->Seek(offset)) return AVERROR(EIO);
    self.m_SourcePosition = offset;
    return offset;
}

bool Streams::OpenFile(std::unique_ptr<MovieSource> source, std::string& error)
{
    m_Source = std::move(source);
    // Allocated with av_malloc because libav may free or replace the buffer itself. It is ours to
    // free only until m_Io exists; from then on the destructor does it.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return false;
    m_Io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &Streams::ReadPacket, nullptr, &Streams::SeekSource);
    if (!m_Io) {
        av_free(buffer);
        error = "out of memory";
        return false;
    }
    m_Format = avformat_alloc_context();
    if (!m_Format) {
        error = "out of memory";
        return false;
    }
    m_Format->pb = m_Io;
    // Tells libav that m_Io is ours, so closing the input leaves it to the destructor.
    m_Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The context frees both lists with itself, so they must be av_strdup copies and not the
    // constants.
    m_Format->format_whitelist = av_strdup(kFormatName);
    m_Format->codec_whitelist = av_strdup(kCodecNames);
    if (int result = avformat_open_input(&m_Format, nullptr, av_find_input_format(kFormatName), nullptr); result < 0) {
        // A failed open frees the context.
        error = DescribeError("not an ASF file", result);
        return false;
    }
    if (int result = avformat_find_stream_info(m_Format, nullptr); result < 0) {
        error = DescribeError("unreadable streams", result);
        return false;
    }
    // The header's duration counts in AV_TIME_BASE units, so 5000000 becomes 5.0 s. An unknown
    // duration is negative and is passed over.
    if (m_Format->duration > 0) m_Duration = static_cast<double>(m_Format->duration) / AV_TIME_BASE;
    return true;
}

bool Streams::OpenVideo(std::string& error)
{
    for (unsigned i = 0; i < m_Format->nb_streams; ++i) {
        if (m_Format->streams[i]->codecpar->codec_id == AV_CODEC_ID_WMV2) {
            m_VideoStream = static_cast<int>(i);
            break;
        }
    }
    if (m_VideoStream < 0) {
        error = "no WMV2 picture stream";
        return false;
    }
    const AVStream& stream = *m_Format->streams[m_VideoStream];
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMV2);
    m_Video = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!m_Video || avcodec_parameters_to_context(m_Video, stream.codecpar) < 0 || avcodec_open2(m_Video, codec, nullptr) < 0) {
        error = "the picture decoder does not open";
        return false;
    }
    // CopyPicture relies on three planes of this layout.
    if (m_Video->pix_fmt != AV_PIX_FMT_YUV420P) {
        error = "the picture does not decode to 4:2:0 planes";
        return false;
    }
    m_Width = m_Video->width;
    m_Height = m_Video->height;
    if (m_Width <= 0 || m_Height <= 0 || m_Width > 4096 || m_Height > 4096) {
        error = "picture size out of range";
        return false;
    }
    m_TimeBase = av_q2d(stream.time_base);
    // Stamps are taken relative to the stream's start: with a time base of 1/1000 and a start of
    // 3000, stamp 3040 becomes 0.04 s.
    m_StartTime = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    // A rate outside 1 to 240 frames a second is not believed, and m_FrameDuration keeps its
    // earlier value; 25 gives 0.04 s. The duration stands in for missing or repeated stamps and
    // sets how long the last frame lasts.
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1.0 && av_q2d(rate) <= 240.0) m_FrameDuration = 1.0 / av_q2d(rate);
    return true;
}

// Has no result to check: without a wanted rate, a WMA v2 stream or a working decoder, m_Audio
// stays null and sound packets are passed over. The sink is kept as a plain pointer, so it must
// outlive this object.
void Streams::OpenAudio(MovieAudioSink* sink)
{
    if (!sink || sink->GetSampleRate() <= 0) return;
    for (unsigned i = 0; i < m_Format->nb_streams; ++i) {
        if (m_Format->streams[i]->codecpar->codec_id == AV_CODEC_ID_WMAV2) {
            m_AudioStream = static_cast<int>(i);
            break;
        }
    }
    if (m_AudioStream < 0) return;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
    m_Audio = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The steps run in order and stop at the first failure. The resampler turns any source layout
    // and rate into the interleaved float stereo the sink takes.
    const bool opened = m_Audio &&
                        avcodec_parameters_to_context(m_Audio, m_Format->streams[m_AudioStream]->codecpar) >= 0 &&
                        avcodec_open2(m_Audio, codec, nullptr) >= 0 &&
                        swr_alloc_set_opts2(&m_Resampler, &stereo, AV_SAMPLE_FMT_FLT, sink->GetSampleRate(),
                                            &m_Audio->ch_layout, m_Audio->sample_fmt, m_Audio->sample_rate, 0,
                                            nullptr) >= 0 &&
                        swr_init(m_Resampler) >= 0;
    if (!opened) {
        // The picture plays on without sound.
        swr_free(&m_Resampler);
        avcodec_free_context(&m_Audio);
        m_AudioStream = -1;
        return;
    }
    m_Sink = sink;
}

// Asks for a picture before feeding, so a packet is sent only when the decoder has just said it
// needs one. One packet may yield no picture, hence the loop. False means no more pictures,
// whether from the end of the file or a decoder error.
bool Streams::DecodeNextFrame(MovieFrame& frame)
{
    for (;;) {
        const int result = avcodec_receive_frame(m_Video, m_Frame);
        if (result == 0) {
            const bool copied = CopyPicture(frame);
            // Released before the next FeedPacket, because DrainAudio decodes into the same
            // m_Frame.
            av_frame_unref(m_Frame);
            if (copied) return true;
            continue;
        }
        if (result != AVERROR(EAGAIN)) return false;
        if (m_FlgInputDone) return false;
        if (!FeedPacket()) {
            // The end of the file: the decoders give what they still hold.
            m_FlgInputDone = true;
            // A null packet starts draining; the loop then collects the held pictures until the
            // decoder reports its end.
            avcodec_send_packet(m_Video, nullptr);
            if (m_Audio && avcodec_send_packet(m_Audio, nullptr) >= 0) DrainAudio();
        }
    }
}

bool Streams::FeedPacket()
{
    // A read error counts as the end of the file, so a damaged movie ends early but still drains
    // its decoders.
    if (av_read_frame(m_Format, m_Packet) < 0) return false;
    if (m_Packet->stream_index == m_VideoStream) {
        // A broken packet is skipped; the decoder goes on with the next.
        avcodec_send_packet(m_Video, m_Packet);
    } else if (m_Packet->stream_index == m_AudioStream && m_Audio) {
        if (avcodec_send_packet(m_Audio, m_Packet) >= 0) DrainAudio();
    }
    av_packet_unref(m_Packet);
    return true;
}

void Streams::DrainAudio()
{
    while (avcodec_receive_frame(m_Audio, m_Frame) == 0) {
        // An upper bound that includes samples the resampler still holds from earlier calls; the
        // count really written comes from swr_convert.
        const int capacity = swr_get_out_samples(m_Resampler, m_Frame->nb_samples);
        if (capacity > 0) {
            // Two floats per stereo frame, so a capacity of 1024 needs 2048 floats. WriteFrames is
            // given frames, not floats.
            m_Samples.resize(static_cast<std::size_t>(capacity) * 2);
            auto* out = reinterpret_cast<std::uint8_t*>(m_Samples.data());
            const int count = swr_convert(m_Resampler, &out, capacity,
                                          const_cast<const std::uint8_t**>(m_Frame->extended_data), m_Frame->nb_samples);
            if (count > 0) m_Sink->WriteFrames(m_Samples.data(), static_cast<std::size_t>(count));
        }
        av_frame_unref(m_Frame);
    }
}

bool Streams::CopyPicture(MovieFrame& frame)
{
    // The size and layout were checked at opening; a frame that differs is
    // dropped rather than read beyond its planes.
    if (m_Frame->format != AV_PIX_FMT_YUV420P || m_Frame->width != m_Width || m_Frame->height != m_Height) return false;
    for (int i = 0; i < 3; ++i) {
        // Rounded up for odd sizes: a 641 x 361 picture has 321 x 181 chroma planes.
        const int width = i == 0 ? m_Width : (m_Width + 1) / 2;
        const int height = i == 0 ? m_Height : (m_Height + 1) / 2;
        const int lineSize = m_Frame->linesize[i];
        // Also turns away negative line sizes, which libav uses for pictures stored bottom up.
        if (!m_Frame->data[i] || lineSize < width) return false;
        MoviePlane& plane = frame.m_Planes[static_cast<std::size_t>(i)];
        plane.m_Width = width;
        plane.m_Height = height;
        plane.m_LineSize = lineSize;
        // Row padding is copied too, so one memcpy does the whole plane; readers must step by
        // m_LineSize, not m_Width.
        const std::size_t size = static_cast<std::size_t>(lineSize) * static_cast<std::size_t>(height);
        plane.m_Bytes.resize(size);
        std::memcpy(plane.m_Bytes.data(), m_Frame->data[i], size);
    }
    const std::int64_t stamp = m_Frame->best_effort_timestamp;
    double time = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp - m_StartTime) * m_TimeBase : m_LastTime + m_FrameDuration;
    // Keeps times rising: after a frame at 0.08 s, a stamp that also gives 0.08 becomes 0.12 when
    // frames last 0.04 s.
    if (time <= m_LastTime) time = m_LastTime + m_FrameDuration;
    m_LastTime = std::max(time, 0.0);
    frame.m_Time = m_LastTime;
    // Counted only for pictures that were copied, so dropped ones leave no gap in the numbers.
    frame.m_Number = m_FrameCount++;
    return true;
}

} // namespace middleware::video::moviedecoder_detail

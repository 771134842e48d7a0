// Writes the demo movie: an ASF file with a WMV2 picture (colour bars and a
// frame counter, see DemoPicture.h) and a WMA v2 sound (a tone sweep), the
// only kinds the program plays.
//
//   tarn_video_demo OUT.wmv [WIDTH HEIGHT [SECONDS [FPS [BITRATE]]]]
//
// Defaults: 640 by 360, 6 seconds, 25 frames a second, 600 kbit/s. The
// encoders run bit-exact, so the same arguments give the same file.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "tools/video/DemoPicture.h"

namespace {

// The sound's time base is one over this rate, so sound timestamps are plain sample counts.
constexpr int kSampleRate = 44100;
constexpr int kAudioBitRate = 64000;

struct Settings {
    std::string m_Path;
    int m_Width = 640;
    int m_Height = 360;
    int m_Seconds = 6;
    int m_Fps = 25;
    int m_BitRate = 600000;
};

int Fail(const char* what)
{
    std::fprintf(stderr, "tarn_video_demo: %s\n", what);
    return 1;
}

// Sends one frame (null flushes) and writes every packet the encoder gives.
bool Encode(AVFormatContext* output, AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet)
{
    if (avcodec_send_frame(codec, frame) < 0) return false;
    for (;;) {
        const int result = avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants another frame first, AVERROR_EOF that a flush has run
        // dry; both end the call well.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        // Packets are stamped in the codec's time base, but avformat_write_header may have changed
        // the stream's, so the header must be written before this runs. At 25 frames a second,
        // frame 25 becomes 1000 in a base of one millisecond.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, which is why the loop
        // reuses it without an unref.
        if (av_interleaved_write_frame(output, packet) < 0) return false;
    }
}

// Returns an open encoder that the caller must free, or null on failure. The flags and formats
// have to be set before avcodec_open2, which reads them.
AVCodecContext* OpenEncoder(AVCodecID id, AVFormatContext* output, const Settings& settings)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) return nullptr;
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (id == AV_CODEC_ID_WMV2) {
        context->width = settings.m_Width;
        context->height = settings.m_Height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = AVRational{1, settings.m_Fps};
        context->framerate = AVRational{settings.m_Fps, 1};
        context->bit_rate = settings.m_BitRate;
        context->gop_size = settings.m_Fps;
    } else {
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = kSampleRate;
        context->bit_rate = kAudioBitRate;
        context->time_base = AVRational{1, kSampleRate};
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&context->ch_layout, &stereo);
    }
    // avcodec_free_context also sets context to null, so a failed open returns null.
    if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    return context;
}

// Once the output context exists, errors only clear ok, so each path reaches the same clean-up at
// the end; the free calls there accept null pointers. The order is fixed: streams, header, frames,
// flush, trailer.
bool WriteMovie(const Settings& settings)
{
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "asf", settings.m_Path.c_str()) < 0) return false;
    output->flags |= AVFMT_FLAG_BITEXACT;
    AVCodecContext* video = OpenEncoder(AV_CODEC_ID_WMV2, output, settings);
    AVCodecContext* audio = OpenEncoder(AV_CODEC_ID_WMAV2, output, settings);
    AVStream* videoStream = avformat_new_stream(output, nullptr);
    AVStream* audioStream = avformat_new_stream(output, nullptr);
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = video && audio && videoStream && audioStream && picture && sound && packet &&
              avcodec_parameters_from_context(videoStream->codecpar, video) >= 0 &&
              avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
    if (ok) {
        videoStream->time_base = video->time_base;
        audioStream->time_base = audio->time_base;
        ok = avio_open(&output->pb, settings.m_Path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(output, nullptr) >= 0;
    }
    if (ok) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = settings.m_Width;
        picture->height = settings.m_Height;
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->nb_samples = audio->frame_size;
        sound->sample_rate = kSampleRate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        ok = av_frame_get_buffer(picture, 0) >= 0 && av_frame_get_buffer(sound, 0) >= 0;
    }
    // The largest settings, 600 seconds at 60 frames a second, give 36000 frames; times 44100 that
    // is 1587600000, so the product in the loop fits even a 32-bit long.
    const int frames = settings.m_Seconds * settings.m_Fps;
    const long samples = static_cast<long>(settings.m_Seconds) * kSampleRate;
    long sample = 0;
    for (int frame = 0; ok && frame < frames; ++frame) {
        // The encoder may still hold a reference to the last picture's buffer; in that case this
        // gives the frame its own copy, so that drawing does not alter the encoder's.
        ok = av_frame_make_writable(picture) >= 0;
        if (!ok) break;
        tarn_video::DrawPicture(frame, settings.m_Width, settings.m_Height, picture->data, picture->linesize);
        picture->pts = frame;
        ok = Encode(output, video, videoStream, picture, packet);
        // The sound up to the end of this frame, in whole encoder frames.
        const long until = std::min(samples, static_cast<long>(frame + 1) * kSampleRate / settings.m_Fps);
        // If an encoder frame holds 2048 samples, video frame 0 at 25 a second asks for 1764 and
        // gets 2048, and frame 1 asks for 3528 and gets 4096. The sound thus runs ahead by less
        // than one encoder frame.
        while (ok && sample < until) {
            ok = av_frame_make_writable(sound) >= 0;
            for (int i = 0; ok && i < sound->nb_samples; ++i) {
                // The last encoder frame can reach past the end of the movie; the rest of it is
                // silence.
                const float value = sample + i < samples
                                        ? tarn_video::SweepSample(sample + i, kSampleRate, settings.m_Seconds)
                                        : 0.0f;
                reinterpret_cast<float*>(sound->data[0])[i] = value;
                reinterpret_cast<float*>(sound->data[1])[i] = value;
            }
            sound->pts = sample;
            sample += sound->nb_samples;
            ok = ok && Encode(output, audio, audioStream, sound, packet);
        }
    }
    // Null frames make both encoders give up the packets they still hold, which must be written
    // before the trailer.
    ok = ok && Encode(output, video, videoStream, nullptr, packet) && Encode(output, audio, audioStream, nullptr, packet) &&
         av_write_trailer(output) >= 0;
    av_packet_free(&packet);
    av_frame_free(&sound);
    av_frame_free(&picture);
    avcodec_free_context(&audio);
    avcodec_free_context(&video);
    // pb stays null if the file was never opened; it is closed first because the context that
    // holds it is freed next.
    if (output->pb) avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

// Rejects trailing characters and numbers outside low to high, leaving value alone. An empty text
// reads as 0, which the lower limits in main turn away, and a number too large for long is cut to
// the type's limit and fails the range test.
bool ReadNumber(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The encoder's notes on clipped coefficients are not faults.
    av_log_set_level(AV_LOG_ERROR);
    Settings settings;
    // An argc of 3 would be a width without a height.
    if (argc < 2 || argc == 3 || argc > 7) {
        return Fail("usage: tarn_video_demo OUT.wmv [WIDTH HEIGHT [SECONDS [FPS [BITRATE]]]]");
    }
    settings.m_Path = argv[1];
    // WMV2 codes whole macroblocks: even sizes only.
    if (argc >= 4 && (!ReadNumber(argv[2], 16, 4096, settings.m_Width) || !ReadNumber(argv[3], 16, 4096, settings.m_Height) ||
                      settings.m_Width % 2 != 0 || settings.m_Height % 2 != 0)) {
        return Fail("the size must be two even numbers from 16 to 4096");
    }
    if (argc >= 5 && !ReadNumber(argv[4], 1, 600, settings.m_Seconds)) return Fail("seconds: 1 to 600");
    if (argc >= 6 && !ReadNumber(argv[5], 1, 60, settings.m_Fps)) return Fail("frames a second: 1 to 60");
    if (argc >= 7 && !ReadNumber(argv[6], 50000, 50000000, settings.m_BitRate)) return Fail("bit rate out of range");
    if (!WriteMovie(settings)) return Fail("encoding failed");
    return 0;
}

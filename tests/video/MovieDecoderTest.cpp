/*
 * Checks the movie decoder against the bundled demo movie and against bytes it must refuse. The
 * decoder works in the background and follows a clock that the tests set by hand, so a test moves
 * the clock and then waits until the expected frame or the end turns up. Each demo frame has its
 * number drawn into the picture, which lets a test compare the number the decoder reports with the
 * picture it really published.
 */
#include "middleware/video/MovieDecoder.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VideoTestSupport.h"

namespace middleware::video {
namespace {

using video_test::kDemoFrames;
using video_test::kDemoFrameTime;

// The source owns the bytes and passes to the decoder. The clock and the sink are only lent, so
// tests declare them before the decoder, which is then destroyed first.
std::unique_ptr<MovieDecoder> OpenBytes(std::vector<std::uint8_t> bytes, const MovieClock& clock,
                                        MovieAudioSink* sink, std::string& error)
{
    return MovieDecoder::Open(std::make_unique<video_test::MemorySource>(std::move(bytes)), clock, sink, error);
}

// Returns null after a failed expectation, so callers assert on the result before they use it.
std::unique_ptr<MovieDecoder> OpenDemo(const MovieClock& clock, MovieAudioSink* sink = nullptr)
{
    std::string error;
    std::unique_ptr<MovieDecoder> decoder = OpenBytes(video_test::ReadFileBytes(video_test::DemoMoviePath()), clock, sink, error);
    EXPECT_TRUE(decoder) << error;
    return decoder;
}

// The published frame's number and the number its counter shows.
std::pair<std::int64_t, int> ReadPublished(const MovieDecoder& decoder)
{
    // Stays at -1 when no frame has been published yet, so a wait for frame 0 cannot succeed too
    // early.
    std::pair<std::int64_t, int> seen{-1, -1};
    decoder.VisitFrame([&](const MovieFrame& frame) {
        const MoviePlane& luma = frame.m_Planes[MovieFrame::kPlaneY];
        seen = {frame.m_Number, video_test::ReadFrameCounter(luma.m_Bytes.data(), luma.m_LineSize, luma.m_Width, luma.m_Height)};
    });
    return seen;
}

TEST(MovieDecoderTest, DemoMovieDecodesToItsSizeFrameCountDurationAndSound)
{
    video_test::ManualClock clock;
    video_test::CountingSink sink(48000);
    std::unique_ptr<MovieDecoder> decoder = OpenDemo(clock, &sink);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->GetWidth(), video_test::kDemoWidth);
    EXPECT_EQ(decoder->GetHeight(), video_test::kDemoHeight);
    EXPECT_NEAR(decoder->GetDuration(), 6.0, 0.1);
    EXPECT_TRUE(decoder->HasAudio());
    decoder->Run();
    // Far beyond the movie's six seconds, so each frame is already due and the decoder runs
    // straight to the end.
    clock.Advance(60.0);
    ASSERT_TRUE(video_test::WaitUntil([&] { return decoder->TakeEnd(); }));
    EXPECT_FALSE(decoder->TakeEnd()) << "the end is reported once";
    EXPECT_EQ(decoder->GetDecodedFrameCount(), kDemoFrames);
    const auto [number, counter] = ReadPublished(*decoder);
    // Frames count from 0, so the last one stays published after the end.
    EXPECT_EQ(number, kDemoFrames - 1);
    EXPECT_EQ(counter, kDemoFrames - 1);
    decoder->VisitFrame([](const MovieFrame& frame) {
        const MoviePlane& chroma = frame.m_Planes[MovieFrame::kPlaneCr];
        EXPECT_EQ(chroma.m_Width, 320);
        EXPECT_EQ(chroma.m_Height, 180);
        EXPECT_GE(chroma.m_LineSize, 320);
        // A row may be padded beyond its 320 pixels, so the plane's size follows from the line
        // size and not from the width.
        EXPECT_GE(chroma.m_Bytes.size(), static_cast<std::size_t>(chroma.m_LineSize) * 180);
    });
    // Six seconds at 48000 frames a second are 288000 frames, with 4800 allowed either way.
    EXPECT_NEAR(static_cast<double>(sink.GetFrames()), 6.0 * 48000, 0.1 * 48000);
}

TEST(MovieDecoderTest, FramesAdvanceWithTheClockAndPauseHoldsThePosition)
{
    video_test::ManualClock clock;
    std::unique_ptr<MovieDecoder> decoder = OpenDemo(clock);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(video_test::WaitUntil([&] { return ReadPublished(*decoder).first == 0; }))
        << "the first frame, at time 0, shows before the clock runs";
    // Waits for the second decoded frame first, so that the checks below see the decoder with its
    // one frame of lead and not on the way there.
    ASSERT_TRUE(video_test::WaitUntil([&] { return decoder->GetDecodedFrameCount() >= 2; }));
    EXPECT_EQ(ReadPublished(*decoder).first, 0);
    EXPECT_EQ(decoder->GetDecodedFrameCount(), 2) << "paused, the decoder keeps one frame ahead";
    decoder->Run();
    for (const int frame : {1, 2, 10, 11, 60}) {
        // The movie started at clock reading 1000, so frame n is due at 1000 + n frame times. The
        // extra millisecond puts the clock just inside the frame, where rounding cannot leave the
        // one before it showing. The jumps from 2 to 10 and from 11 to 60 check that the decoder
        // catches up after a leap.
        clock.Set(1000.0 + frame * kDemoFrameTime + 0.001);
        ASSERT_TRUE(video_test::WaitUntil([&] { return ReadPublished(*decoder).first == frame; })) << frame;
        EXPECT_EQ(ReadPublished(*decoder).second, frame);
    }
    decoder->Pause();
    const double position = decoder->GetPosition();
    // The clock stood one millisecond into frame 60, which the tolerance of two covers.
    EXPECT_NEAR(position, 60 * kDemoFrameTime, 0.002);
    clock.Advance(2.0);
    EXPECT_EQ(decoder->GetPosition(), position);
    EXPECT_FALSE(decoder->TakeEnd());
    decoder->Run();
    // One frame time after the pause must give frame 61. Had the two paused seconds counted, the
    // movie would be far past it.
    clock.Advance(kDemoFrameTime);
    ASSERT_TRUE(video_test::WaitUntil([&] { return ReadPublished(*decoder).first == 61; }));
}

TEST(MovieDecoderTest, FilesThatAreNotSuchMoviesDoNotOpen)
{
    const std::vector<std::uint8_t> demo = video_test::ReadFileBytes(video_test::DemoMoviePath());
    // Makes sure that the slice of 100 bytes taken below lies within the file.
    ASSERT_GT(demo.size(), 4096u);
    std::vector<std::uint8_t> noise(4096);
    // A fixed formula gives the same noise on each run: byte 0 is 13 >> 3 = 1, and byte 1 is 7932
    // >> 3 = 991, of which the low eight bits are 223.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 7919u + 13u) >> 3);
    // Only the opening of a WAV file is real, and zeros fill the rest up to 64 bytes.
    std::vector<std::uint8_t> wave = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wave.resize(64, 0);
    struct Case {
        const char* m_Name;
        std::vector<std::uint8_t> m_Bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"header cut short", std::vector<std::uint8_t>(demo.begin(), demo.begin() + 100)},
        {"noise", noise},
        {"a WAV file", wave},
    };
    video_test::ManualClock clock;
    for (const Case& c : cases) {
        // A fresh text for each case, so that a message left by the case before cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(OpenBytes(c.m_Bytes, clock, nullptr, error)) << c.m_Name;
        EXPECT_FALSE(error.empty()) << c.m_Name;
    }
}

TEST(MovieDecoderTest, FileCutInTheMiddleEndsEarly)
{
    std::vector<std::uint8_t> demo = video_test::ReadFileBytes(video_test::DemoMoviePath());
    // The first half still holds what is needed to open the movie, so the cut shows only while
    // decoding. It must then count as an end, with fewer frames than the whole movie has, and not
    // leave the wait hanging.
    demo.resize(demo.size() / 2);
    video_test::ManualClock clock;
    std::string error;
    std::unique_ptr<MovieDecoder> decoder = OpenBytes(std::move(demo), clock, nullptr, error);
    ASSERT_TRUE(decoder) << error;
    decoder->Run();
    clock.Advance(60.0);
    ASSERT_TRUE(video_test::WaitUntil([&] { return decoder->TakeEnd(); }));
    EXPECT_GT(decoder->GetDecodedFrameCount(), 10);
    EXPECT_LT(decoder->GetDecodedFrameCount(), kDemoFrames);
}

} // namespace
} // namespace middleware::video

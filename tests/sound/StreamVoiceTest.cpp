/*
 * Checks StreamVoice's volume curve and its ring of stereo frames: what Write accepts, what
 * MixInto adds to a buffer, and what stays queued while the voice is stopped.
 */
#include "middleware/sound/StreamVoice.h"

#include <vector>

#include <gtest/gtest.h>

namespace middleware::sound {
namespace {

TEST(StreamVoiceTest, VolumeInHundredthsOfADecibelGivesTheGain)
{
    struct Case {
        int m_Volume;
        float m_Gain;
    };
    // The gain is 10^(volume / 2000): -600 gives 10^-0.3 = 0.501187. Volumes above 0 are capped at
    // 1, and from -10000 down the gain is exactly 0 instead of 0.00001.
    const Case cases[] = {
        {0, 1.0f},       {-2000, 0.1f},  {-600, 0.501187f}, {-1085, 0.286748f},
        {-9999, 1.00115e-5f},  {-10000, 0.0f}, {-20000, 0.0f},    {500, 1.0f},
    };
    for (const Case& c : cases) {
        // The tolerance scales with the gain, so silence has to match exactly.
        EXPECT_NEAR(StreamVoice::GainFromVolume(c.m_Volume), c.m_Gain, c.m_Gain * 1e-4f) << c.m_Volume;
    }
    EXPECT_EQ(StreamVoice::GainFromVolume(StreamVoice::kSilentVolume), 0.0f);
}

TEST(StreamVoiceTest, RingKeepsItsCapacityAndOrderAcrossTheWrap)
{
    StreamVoice voice(48000, 3);
    const std::vector<float> in = {1, -1, 2, -2, 3, -3, 4, -4};
    EXPECT_EQ(voice.Write(in.data(), 4), 3u) << "a full ring takes what fits";
    voice.SetPlaying(true);
    std::vector<float> out(4, 0.0f);
    voice.MixInto(out.data(), 2);
    EXPECT_EQ(out, (std::vector<float>{1, -1, 2, -2}));
    // Frame (3, -3) is still queued and (4, -4) joins it. One place is left, so the next write of
    // two frames stores only (1, -1).
    EXPECT_EQ(voice.Write(in.data() + 6, 1), 1u);
    EXPECT_EQ(voice.Write(in.data(), 2), 1u);
    // Starting from 0.5 shows that mixing adds: 3 becomes 3.5 and -3 becomes -2.5. The last two of
    // the five frames stay at 0.5.
    std::vector<float> rest(10, 0.5f);
    voice.MixInto(rest.data(), 5);
    EXPECT_EQ(rest, (std::vector<float>{3.5f, -2.5f, 4.5f, -3.5f, 1.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f}))
        << "mixed in write order over what was there; a dry ring adds nothing";
}

TEST(StreamVoiceTest, StoppedVoiceIsSilentAndKeepsItsFrames)
{
    StreamVoice voice(48000, 8);
    const std::vector<float> in = {0.5f, 0.5f, 0.25f, 0.25f};
    voice.Write(in.data(), 2);
    // -2000 is a gain of 0.1, so 0.5 comes out as 0.05 once the voice plays.
    voice.SetVolume(-2000);
    std::vector<float> out(4, 0.0f);
    voice.MixInto(out.data(), 2);
    EXPECT_EQ(out, (std::vector<float>(4, 0.0f)));
    EXPECT_EQ(voice.GetQueuedFrames(), 2u);
    voice.SetPlaying(true);
    voice.MixInto(out.data(), 2);
    EXPECT_NEAR(out[0], 0.05f, 1e-6f);
    EXPECT_NEAR(out[2], 0.025f, 1e-6f);
    EXPECT_EQ(voice.GetQueuedFrames(), 0u);
}

} // namespace
} // namespace middleware::sound

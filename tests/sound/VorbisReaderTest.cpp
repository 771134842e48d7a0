/*
 * Encodes sine waves with the test encoder and reads them back through ReadVorbis. The tests cover
 * a faithful round trip, refusal of input that is not a complete Vorbis file, and files with a
 * damaged byte.
 */
#include "middleware/sound/VorbisReader.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SoundTestFiles.h"

namespace middleware::sound {
namespace {

// Channels after the first carry the negated wave, so swapped channels show up in a comparison.
std::vector<float> MakeSine(int sampleRate, int channels, std::size_t frames, float frequency)
{
    std::vector<float> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        const float value = 0.5f * std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(i) / sampleRate);
        for (int c = 0; c < channels; ++c) samples.push_back(c == 0 ? value : -value);
    }
    return samples;
}

TEST(VorbisReaderTest, DecodesWhatWasEncoded)
{
    const std::vector<float> original = MakeSine(22050, 2, 11025, 440.0f);
    SoundMedia media;
    std::string error;
    ASSERT_TRUE(ReadVorbis(sound_test::MakeVorbis(22050, 2, original), media, error)) << error;
    EXPECT_EQ(media.m_SampleRate, 22050);
    EXPECT_EQ(media.m_Channels, 2);
    ASSERT_EQ(media.m_Samples.size(), original.size());
    // Lossy, but close to the original and with its channels in place.
    double difference = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        difference += std::pow(media.m_Samples[i] - original[i], 2.0);
        energy += std::pow(original[i], 2.0);
    }
    // The squared error is taken relative to the signal's own energy. Swapped channels would give
    // a ratio of about 4, since each sample would be off by twice its value.
    EXPECT_LT(difference / energy, 0.01);
}

TEST(VorbisReaderTest, RefusesWhatIsNotVorbisAndChangesNothing)
{
    std::vector<std::uint8_t> encoded = sound_test::MakeVorbis(8000, 1, MakeSine(8000, 1, 4000, 300.0f));
    // 40 bytes end inside the first Ogg page, before the identification header is complete.
    std::vector<std::uint8_t> truncated(encoded.begin(), encoded.begin() + 40);
    std::vector<std::uint8_t> noise(4096);
    // A fixed formula instead of random numbers, so a failure can be repeated.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919u >> 3);
    for (const auto& bytes : {std::vector<std::uint8_t>{}, truncated, noise, sound_test::MakeWav(8000, 1, 16, {1, 2})}) {
        SoundMedia media;
        // A marker value: if it survives the call, the refused read left the caller's rate alone.
        media.m_SampleRate = 1234;
        std::string error;
        EXPECT_FALSE(ReadVorbis(bytes, media, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(media.m_SampleRate, 1234);
    }
}

TEST(VorbisReaderTest, DamagedAudioPacketsNeverCrashTheDecoder)
{
    // One second of sound gives enough pages to damage at many places, 97 bytes apart.
    const std::vector<std::uint8_t> encoded = sound_test::MakeVorbis(8000, 1, MakeSine(8000, 1, 8000, 300.0f));
    // Flip bytes after the headers; the decoder either recovers or reports.
    for (std::size_t at = encoded.size() / 2; at < encoded.size(); at += 97) {
        // Each round damages one byte of a fresh copy, so faults do not add up.
        std::vector<std::uint8_t> damaged = encoded;
        damaged[at] ^= 0x5a;
        SoundMedia media;
        std::string error;
        // Either outcome is accepted, but success must still give a plausible result and failure
        // must come with a message.
        if (ReadVorbis(damaged, media, error)) {
            EXPECT_EQ(media.m_Channels, 1);
            EXPECT_LE(media.GetFrameCount(), kMaxMediaFrames);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

} // namespace
} // namespace middleware::sound

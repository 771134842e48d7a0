/*
 * Parses a RIFF WAVE file held in memory and converts its samples to interleaved floats. It walks
 * the chunks once, remembering the format and data chunks and skipping others, and interprets them
 * only after the walk, so their order does not matter. Sizes are checked against the RIFF end
 * before bytes are read, which the small read helpers rely on because they check nothing. The
 * caller's media is assigned only on success.
 */
#include "middleware/sound/WavReader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "middleware/sound/SoundTypes.h"

namespace middleware::sound {

namespace {

constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;
// The part of "fmt " every format has: tag, channels, rate, byte rate, block
// alignment, bits per sample.
constexpr std::size_t kFormatChunkMinSize = 16;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;

std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Each byte is widened to unsigned first; shifting a promoted int left by 24 could reach the
    // sign bit.
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The caller guarantees four readable bytes at this offset. The array type admits only
// four-character literals plus their terminator, so "fmt " needs its trailing space.
bool HasTag(std::span<const std::uint8_t> bytes, std::size_t at, const char (&tag)[5])
{
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

struct WavFormat {
    std::uint16_t m_Tag = 0;
    std::uint16_t m_Channels = 0;
    std::uint32_t m_SampleRate = 0;
    std::uint16_t m_BlockAlign = 0;
    std::uint16_t m_Bits = 0;
};

// Once this passes, the channel count is 1 or 2 and the sample size 1, 2 or 4 bytes, so the block
// alignment is not zero and the reader can divide by it.
bool CheckFormat(const WavFormat& format, std::string& error)
{
    const bool pcm = format.m_Tag == kFormatPcm && (format.m_Bits == 8 || format.m_Bits == 16);
    const bool ieee = format.m_Tag == kFormatFloat && format.m_Bits == 32;
    if (!pcm && !ieee) {
        error = "unsupported sample format " + std::to_string(format.m_Tag) + " with " + std::to_string(format.m_Bits) +
                " bits (8- or 16-bit PCM or 32-bit float only)";
        return false;
    }
    if (format.m_Channels < 1 || format.m_Channels > kMaxMediaChannels) {
        error = "unsupported channel count " + std::to_string(format.m_Channels);
        return false;
    }
    if (format.m_SampleRate < static_cast<std::uint32_t>(kMinSampleRate) ||
        format.m_SampleRate > static_cast<std::uint32_t>(kMaxSampleRate)) {
        error = "unsupported sample rate " + std::to_string(format.m_SampleRate);
        return false;
    }
    // For 16-bit stereo this must be 2 * (16 / 8) = 4. The later offsets assume tightly packed
    // samples, so padded frames are refused.
    if (format.m_BlockAlign != format.m_Channels * (format.m_Bits / 8)) {
        error = "block alignment " + std::to_string(format.m_BlockAlign) + " does not match the sample format";
        return false;
    }
    return true;
}

float DecodeSample(std::span<const std::uint8_t> bytes, std::size_t at, const WavFormat& format)
{
    switch (format.m_Bits) {
    case 8:
        // 8-bit PCM is unsigned with its midpoint at 128: 0 becomes -1, 128 becomes 0 and 255
        // becomes about 0.992.
        return (static_cast<float>(bytes[at]) - 128.0f) / 128.0f;
    case 16:
        // 16-bit PCM is signed, so the cast restores the sign: bytes 00 80 read as 0x8000, become
        // -32768 and give -1.
        return static_cast<float>(static_cast<std::int16_t>(ReadU16(bytes, at))) / 32768.0f;
    default: {
        const float value = std::bit_cast<float>(ReadU32(bytes, at));
        // Out-of-range and non-finite values would poison the whole mix.
        if (!std::isfinite(value)) return 0.0f;
        return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    }
    }
}

} // namespace

bool ReadWav(std::span<const std::uint8_t> bytes, SoundMedia& media, std::string& error)
{
    if (bytes.size() < kRiffHeaderSize || !HasTag(bytes, 0, "RIFF") || !HasTag(bytes, 8, "WAVE")) {
        error = "not a RIFF WAVE file";
        return false;
    }
    // The stored size leaves out the tag and the size field itself, hence the 8 bytes added. The
    // sum is 64-bit so that a size near the 32-bit maximum cannot wrap. Bytes after this end are
    // ignored.
    const std::uint64_t riffEnd = std::uint64_t{ReadU32(bytes, 4)} + kChunkHeaderSize;
    if (riffEnd > bytes.size()) {
        error = "RIFF size " + std::to_string(riffEnd) + " exceeds the file size " + std::to_string(bytes.size());
        return false;
    }
    const auto end = static_cast<std::size_t>(riffEnd);

    std::optional<WavFormat> format;
    std::optional<std::span<const std::uint8_t>> data;
    std::size_t at = kRiffHeaderSize;
    while (at + kChunkHeaderSize <= end) {
        const std::uint32_t size = ReadU32(bytes, at + 4);
        const std::size_t body = at + kChunkHeaderSize;
        // Written as a subtraction so it cannot overflow; the loop condition ensures that body is
        // not beyond end.
        if (size > end - body) {
            error = "chunk at byte " + std::to_string(at) + " runs past the end of the file";
            return false;
        }
        if (HasTag(bytes, at, "fmt ")) {
            if (format) {
                error = "more than one format chunk";
                return false;
            }
            if (size < kFormatChunkMinSize) {
                error = "format chunk too short";
                return false;
            }
            // The byte rate at offset 8 is skipped, as nothing here needs it. Format bytes after
            // the first 16 are ignored too.
            format = WavFormat{ReadU16(bytes, body), ReadU16(bytes, body + 2), ReadU32(bytes, body + 4),
                               ReadU16(bytes, body + 12), ReadU16(bytes, body + 14)};
        } else if (HasTag(bytes, at, "data")) {
            if (data) {
                error = "more than one data chunk";
                return false;
            }
            data = bytes.subspan(body, size);
        }
        // Chunks are padded to an even size.
        at = body + size + (size & 1u);
    }
    if (!format || !data) {
        error = format ? "no data chunk" : "no format chunk";
        return false;
    }
    if (!CheckFormat(*format, error)) return false;
    // A trailing partial frame is refused rather than cut off: 10 bytes of 4-byte frames leave 2
    // over.
    if (data->size() % format->m_BlockAlign != 0) {
        error = "data size " + std::to_string(data->size()) + " is not a whole number of frames";
        return false;
    }
    const std::size_t frames = data->size() / format->m_BlockAlign;
    if (frames == 0 || frames > kMaxMediaFrames) {
        error = "frame count " + std::to_string(frames) + " out of range";
        return false;
    }

    // The sample count is bounded by the frame limit before this allocation, at no more than two
    // samples for each frame.
    SoundMedia decoded;
    decoded.m_SampleRate = static_cast<int>(format->m_SampleRate);
    decoded.m_Channels = format->m_Channels;
    const std::size_t sampleCount = frames * format->m_Channels;
    const std::size_t sampleSize = format->m_Bits / 8;
    decoded.m_Samples.resize(sampleCount);
    for (std::size_t i = 0; i < sampleCount; ++i) decoded.m_Samples[i] = DecodeSample(*data, i * sampleSize, *format);
    media = std::move(decoded);
    return true;
}

} // namespace middleware::sound

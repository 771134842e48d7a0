/*
 * Decodes Ogg Vorbis from a byte span by giving libvorbisfile read, seek and tell callbacks over a
 * cursor in that span. The reader opens the stream, checks the first section's format, then pulls
 * blocks of float samples until the end and interleaves them. Samples gather in a local object
 * that is moved to the caller only on success.
 */
#include "middleware/sound/VorbisReader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "middleware/sound/SoundTypes.h"

namespace middleware::sound {

namespace {

// libvorbisfile reads through these callbacks from the bytes in memory.
struct MemorySource {
    std::span<const std::uint8_t> m_Bytes;
    std::size_t m_Position = 0;
};

std::size_t ReadMemory(void* buffer, std::size_t size, std::size_t count, void* source)
{
    auto& memory = *static_cast<MemorySource*>(source);
    if (size == 0) return 0;
    const std::size_t available = memory.m_Bytes.size() - memory.m_Position;
    // Only whole items are copied, as with fread: 10 bytes left and a size of 4 give 2 items, and
    // the cursor moves by 8. Returning 0 tells the library that the data has ended.
    const std::size_t items = std::min(count, available / size);
    if (items == 0) return 0;
    std::memcpy(buffer, memory.m_Bytes.data() + memory.m_Position, items * size);
    memory.m_Position += items * size;
    return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int origin)
{
    auto& memory = *static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    if (origin == SEEK_CUR) base = static_cast<ogg_int64_t>(memory.m_Position);
    else if (origin == SEEK_END) base = static_cast<ogg_int64_t>(memory.m_Bytes.size());
    else if (origin != SEEK_SET) return -1;
    const ogg_int64_t target = base + offset;
    // The end itself is a valid position, since the library seeks there to learn the length. A
    // refused seek leaves the cursor where it was, which keeps the subtraction in ReadMemory from
    // wrapping.
    if (target < 0 || target > static_cast<ogg_int64_t>(memory.m_Bytes.size())) return -1;
    memory.m_Position = static_cast<std::size_t>(target);
    return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->m_Position); }

// Owns the decoder state and clears it only after a successful open, because libvorbisfile cleans
// up by itself when opening fails. Copying is disabled since two copies would clear the same
// state.
class VorbisFile {
public:
    VorbisFile() = default;
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;
    ~VorbisFile()
    {
        if (m_FlgOpen) ov_clear(&m_File);
    }

    bool Open(MemorySource& source)
    {
        // The close callback is null because the bytes belong to the caller and there is nothing
        // to close.
        const ov_callbacks callbacks{&ReadMemory, &SeekMemory, nullptr, &TellMemory};
        m_FlgOpen = ov_open_callbacks(&source, &m_File, nullptr, 0, callbacks) == 0;
        return m_FlgOpen;
    }

    OggVorbis_File* Get() { return &m_File; }

private:
    OggVorbis_File m_File{};
    bool m_FlgOpen = false;
};

// Appends the whole stream to decoded. It returns true only at the end of the stream; on false,
// decoded may hold a part of it.
bool Decode(OggVorbis_File& file, int channels, long rate, SoundMedia& decoded, std::string& error)
{
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long frames = ov_read_float(&file, &pcm, 1024, &section);
        if (frames == 0) return true;
        // A hole is a gap in the stream; the decoder continues after it.
        if (frames == OV_HOLE) continue;
        if (frames < 0) {
            error = "corrupt Vorbis stream (error " + std::to_string(frames) + ")";
            return false;
        }
        // Checked for each block, because the interleaving below reads exactly this many channel
        // pointers and the result carries one sample rate.
        const vorbis_info* info = ov_info(&file, section);
        if (!info || info->channels != channels || info->rate != rate) {
            error = "a chained section changes the format";
            return false;
        }
        // Tested before the block is appended, so the vector never holds more than the limit.
        if (decoded.GetFrameCount() + static_cast<std::size_t>(frames) > kMaxMediaFrames) {
            error = "more than " + std::to_string(kMaxMediaFrames) + " frames";
            return false;
        }
        for (long i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                const float value = pcm[c][i];
                // Lossy decoding can overshoot full scale, so values are clamped; NaN and infinity
                // become silence.
                decoded.m_Samples.push_back(std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f);
            }
        }
    }
}

} // namespace

bool ReadVorbis(std::span<const std::uint8_t> bytes, SoundMedia& media, std::string& error)
{
    MemorySource source{bytes, 0};
    // Declared after source, so it is destroyed first and the decoder never outlives the cursor it
    // points to.
    VorbisFile file;
    if (!file.Open(source)) {
        error = "not an Ogg Vorbis file";
        return false;
    }
    const vorbis_info* info = ov_info(file.Get(), -1);
    if (!info || info->channels < 1 || info->channels > kMaxMediaChannels) {
        error = "unsupported channel count " + std::to_string(info ? info->channels : 0);
        return false;
    }
    if (info->rate < kMinSampleRate || info->rate > kMaxSampleRate) {
        error = "unsupported sample rate " + std::to_string(info->rate);
        return false;
    }
    SoundMedia decoded;
    decoded.m_SampleRate = static_cast<int>(info->rate);
    decoded.m_Channels = info->channels;
    if (!Decode(*file.Get(), info->channels, info->rate, decoded, error)) return false;
    if (decoded.m_Samples.empty()) {
        error = "no samples";
        return false;
    }
    media = std::move(decoded);
    return true;
}

} // namespace middleware::sound

/*
 * Builds sound files in memory and puts them on disk for tests. MakeWav writes a fixed header
 * followed by raw samples, and MakeVorbis drives the libvorbis encoder and collects the Ogg pages
 * it yields. Both return plain byte vectors, which TempSoundFolder can store as files under a
 * folder that lives as long as the object.
 */
#include "SoundTestFiles.h"

#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace sound_test {

namespace {

// Low byte first, as RIFF requires: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
void PutU16(std::vector<std::uint8_t>& bytes, unsigned value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    PutU16(bytes, value & 0xffff);
    PutU16(bytes, value >> 16);
}

// Byte by byte: GCC 12 misreads a ranged insert of four bytes here as an
// overflow (-Wstringop-overflow) in optimised builds.
void PutTag(std::vector<std::uint8_t>& bytes, const char* tag)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(tag[i]));
}

// The page only points into buffers of the Ogg stream, so its bytes must be copied before the next
// call on that stream.
void AppendPage(std::vector<std::uint8_t>& bytes, const ogg_page& page)
{
    bytes.insert(bytes.end(), page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
}

} // namespace

// The header is 44 bytes long, with the format chunk's body at 20 and the samples at 44.
// WavReaderTest patches fields by these offsets, so a change of layout here must be carried over
// there.
std::vector<std::uint8_t> MakeWav(int sampleRate, int channels, int bits, const std::vector<int>& samples)
{
    // Counts bytes of all channels together: four 16-bit samples give 8, and a RIFF size of 36 + 8
    // = 44, which leaves out the 8 bytes of the RIFF tag and the size itself.
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * static_cast<std::size_t>(bits / 8));
    std::vector<std::uint8_t> bytes;
    PutTag(bytes, "RIFF");
    PutU32(bytes, 36 + dataSize);
    PutTag(bytes, "WAVE");
    PutTag(bytes, "fmt ");
    PutU32(bytes, 16);
    PutU16(bytes, 1);
    PutU16(bytes, static_cast<unsigned>(channels));
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second: 22050 Hz, 2 channels and 16 bits give 88200.
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate * channels * bits / 8));
    PutU16(bytes, static_cast<unsigned>(channels * bits / 8));
    PutU16(bytes, static_cast<unsigned>(bits));
    PutTag(bytes, "data");
    PutU32(bytes, dataSize);
    for (const int sample : samples) {
        // Any depth other than 8 is written as two bytes. The casts keep the two's complement
        // pattern, so -32768 is stored as 00 80.
        if (bits == 8) bytes.push_back(static_cast<std::uint8_t>(sample));
        else PutU16(bytes, static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample))));
    }
    return bytes;
}

// The encoder's states build on one another: info, then dsp, then block. Headers go out first,
// then all samples are handed over in one go, and the loops below drain the encoder.
std::vector<std::uint8_t> MakeVorbis(int sampleRate, int channels, const std::vector<float>& samples)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.4f) != 0) throw std::runtime_error("vorbis_encode_init_vbr");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::vector<std::uint8_t> bytes;
    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Flushing, unlike pageout, also emits pages that are not full. The audio therefore starts on
    // a page of its own, as Vorbis in Ogg demands.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(bytes, page);

    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    // The encoder wants one array per channel, so the interleaved input is split: in stereo,
    // sample 5 goes to channel 1, frame 2.
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[i * static_cast<std::size_t>(channels) + c];
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(frames));
    // A count of zero marks the end of the input. Without it the encoder would hold back its last
    // blocks and not flag the final packet.
    vorbis_analysis_wrote(&dsp, 0);

    ogg_packet packet;
    // One block may yield no packet or several, because packets pass through the bitrate manager,
    // hence the inner loop.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0) AppendPage(bytes, page);
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(bytes, page);

    // Cleared in reverse order of setup, as the dsp state still refers to info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return bytes;
}

TempSoundFolder::TempSoundFolder()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
    // holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-sound-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    m_Path = pattern;
}

TempSoundFolder::~TempSoundFolder()
{
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
}

void TempSoundFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    // The name may hold subfolders, such as "sound/bgm.bank"; they are created first.
    const std::filesystem::path path = m_Path / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempSoundFolder::Write(const std::string& name, std::string_view text) const
{
    Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace sound_test

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sound_test {

// A RIFF WAVE file of integer PCM samples (8-bit values are stored as given,
// unsigned; 16-bit values signed), interleaved by channel.
std::vector<std::uint8_t> MakeWav(int sampleRate, int channels, int bits, const std::vector<int>& samples);

// An Ogg Vorbis file of the given samples (-1..1, interleaved), encoded with
// libvorbisenc at a middling quality.
std::vector<std::uint8_t> MakeVorbis(int sampleRate, int channels, const std::vector<float>& samples);

// A fresh folder under the system's temporary folder, removed with its
// contents at destruction. Path() ends in "/".
class TempSoundFolder {
public:
    TempSoundFolder();
    ~TempSoundFolder();
    TempSoundFolder(const TempSoundFolder&) = delete;
    TempSoundFolder& operator=(const TempSoundFolder&) = delete;

    std::string Path() const { return m_Path.string() + "/"; }
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void Write(const std::string& name, std::string_view text) const;

private:
    std::filesystem::path m_Path;
};

} // namespace sound_test

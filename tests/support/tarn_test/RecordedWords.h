#pragma once

#include <array>
#include <charconv>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_test {

// A recorded input stream for two players: per frame the raw device words
// of sides 0 and 1. The file is text: lines starting with '#' are comments;
// the first other line is "tarn-words 1 <frames>", then one line per frame
// with the two words as eight lower-case hex digits each, separated by one
// space. A reader checks every line (two sides on each) and the count; a
// bad file is refused with the file, the line and the fault.
namespace recorded_words {

using Frame = std::array<std::uint32_t, 2>;

inline constexpr std::string_view kMagic = "tarn-words";
inline constexpr int kVersion = 1;
// A bound far above any recording (an hour at 60 frames a second).
inline constexpr std::size_t kMaxFrames = 216000;

inline bool ParseHexWord(std::string_view text, std::uint32_t& word)
{
    if (text.size() != 8) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), word, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// The words of a recording's text; nullopt with `error` set when it is bad.
inline std::optional<std::vector<Frame>> Parse(std::string_view text, std::string& error)
{
    std::vector<Frame> frames;
    std::optional<std::size_t> expected;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!expected) {
            std::istringstream header{std::string(line)};
            std::string magic;
            int version = 0;
            long long count = -1;
            std::string rest;
            if (!(header >> magic >> version >> count) || (header >> rest) || magic != kMagic) {
                error = where + "not a \"tarn-words <version> <frames>\" header";
                return std::nullopt;
            }
            if (version != kVersion) {
                error = where + "version " + std::to_string(version) + " is not 1";
                return std::nullopt;
            }
            if (count < 0 || static_cast<unsigned long long>(count) > kMaxFrames) {
                error = where + "frame count out of range";
                return std::nullopt;
            }
            expected = static_cast<std::size_t>(count);
            frames.reserve(*expected);
            continue;
        }
        Frame frame{};
        if (line.size() != 17 || line[8] != ' ' || !ParseHexWord(line.substr(0, 8), frame[0]) ||
            !ParseHexWord(line.substr(9), frame[1])) {
            error = where + "not two 8-digit hex words";
            return std::nullopt;
        }
        if (frames.size() == *expected) {
            error = where + "more frames than the header's " + std::to_string(*expected);
            return std::nullopt;
        }
        frames.push_back(frame);
    }
    if (!expected) {
        error = "no header";
        return std::nullopt;
    }
    if (frames.size() != *expected) {
        error = std::to_string(frames.size()) + " frames, the header says " + std::to_string(*expected);
        return std::nullopt;
    }
    return frames;
}

// Reads a recording file (at most a little above the largest recording).
inline std::optional<std::vector<Frame>> Read(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    constexpr std::size_t kMaxBytes = (kMaxFrames + 64) * 20;
    std::string text(kMaxBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxBytes) {
        error = path + " is larger than any recording";
        return std::nullopt;
    }
    auto frames = Parse(text, error);
    if (!frames) error = path + ": " + error;
    return frames;
}

// The text of a recording, with a comment line saying where it came from.
inline std::string Format(const std::vector<Frame>& frames, std::string_view comment)
{
    std::string text = "# " + std::string(comment) + "\n";
    text += std::string(kMagic) + " " + std::to_string(kVersion) + " " + std::to_string(frames.size()) + "\n";
    char line[20];
    for (const Frame& frame : frames) {
        const int n = std::snprintf(line, sizeof(line), "%08x %08x\n", static_cast<unsigned>(frame[0]),
                                    static_cast<unsigned>(frame[1]));
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace recorded_words
} // namespace tarn_test

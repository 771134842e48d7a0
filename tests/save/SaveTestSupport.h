#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "halde/HdDebuggerLog.h"

namespace save_test {

using Bytes = std::vector<std::uint8_t>;

// One 24-byte name/value record: the name's bytes (at most 20, no terminator
// added when the name fills them), then the value little-endian.
inline Bytes Record(std::string_view name, std::int32_t value)
{
    Bytes record(24, 0);
    std::memcpy(record.data(), name.data(), std::min<std::size_t>(name.size(), 20));
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) record[20 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return record;
}

inline std::string RecordName(const Bytes& image, std::size_t index)
{
    const char* name = reinterpret_cast<const char*>(image.data() + 24 * index);
    return std::string(name, strnlen(name, 20));
}

inline std::int32_t RecordValue(const Bytes& image, std::size_t index)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{image[24 * index + 20 + i]} << (8 * i);
    return static_cast<std::int32_t>(bits);
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Stands in for the debug log while it lives and keeps every line.
class CapturingLog final : public halde::HdDebuggerLog {
public:
    CapturingLog() : m_Previous(SetInstanceForTesting(this)) {}
    ~CapturingLog() override { SetInstanceForTesting(m_Previous); }

    void Write(std::string_view utf8Text) override { m_Lines.emplace_back(utf8Text); }

    bool Contains(std::string_view text) const
    {
        return std::any_of(m_Lines.begin(), m_Lines.end(),
                           [text](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::vector<std::string> m_Lines;

private:
    halde::HdDebuggerLog* m_Previous;
};

} // namespace save_test

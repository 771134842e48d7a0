/*
 * Takes names and values out of the 24-byte records of a profile image, 20 name bytes and then a
 * 4-byte value, and reads and writes whole files for the save tests.
 */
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
#include "tarn_test/CapturingLog.h"
#include "tarn_test/RecordBytes.h"

namespace save_test {

using tarn_test::CapturingLog;

using tarn_test::Bytes;
using tarn_test::Record;

inline std::string RecordName(const Bytes& image, std::size_t index)
{
    const char* name = reinterpret_cast<const char*>(image.data() + 24 * index);
    // The limit of 20 keeps a name without a terminator from running into the value.
    return std::string(name, strnlen(name, 20));
}

inline std::int32_t RecordValue(const Bytes& image, std::size_t index)
{
    std::uint32_t bits = 0;
    // Lowest byte first: 2C 01 00 00 gives 300.
    for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{image[24 * index + 20 + i]} << (8 * i);
    return static_cast<std::int32_t>(bits);
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A missing file gives no bytes.
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    // Replaces any old content.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}


} // namespace save_test

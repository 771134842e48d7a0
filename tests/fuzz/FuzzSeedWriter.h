#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarn_fuzz {

// Seeds made by the program's own writers: a target started with
// TARN_FUZZ_WRITE_SEEDS naming a folder writes the files it makes there
// (scripts/fuzz never sets it; the seed folders of tests/fuzz/corpus are
// filled this way once and committed).
inline void WriteSeed(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const char* folder = std::getenv("TARN_FUZZ_WRITE_SEEDS");
    if (!folder || *folder == '\0') return;
    std::filesystem::create_directories(folder);
    std::ofstream(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace tarn_fuzz

#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarn_fuzz {

// The user folder (TARN_HOME) of a fuzzing run: a fresh temporary folder,
// made on first use and removed when the process ends normally.
class FuzzUserFolder {
public:
    static const std::filesystem::path& Get()
    {
        static FuzzUserFolder folder;
        return folder.m_Path;
    }

    // Writes the bytes as a file below the user folder.
    static void Store(const std::filesystem::path& relative, const std::uint8_t* data, std::size_t size)
    {
        const std::filesystem::path path = Get() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

private:
    FuzzUserFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        m_Path = pattern;
        ::setenv("TARN_HOME", m_Path.c_str(), 1);
    }
    ~FuzzUserFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }

    std::filesystem::path m_Path;
};

} // namespace tarn_fuzz

#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tarn_test {

// A fresh folder of its own in the system's temporary folder, removed with
// everything in it when the value goes. Path() is empty when none could be
// made.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

} // namespace tarn_test

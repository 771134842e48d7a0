#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tarn_test {

// A fresh, empty user folder for one test: TARN_HOME names it while the value
// lives; afterwards the folder is removed and TARN_HOME restored.
class ScopedTarnHome {
public:
    ScopedTarnHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-home-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Path = pattern;
        if (const char* old = std::getenv("TARN_HOME")) m_Old = old;
        ::setenv("TARN_HOME", m_Path.c_str(), 1);
    }
    ~ScopedTarnHome()
    {
        if (m_Old) {
            ::setenv("TARN_HOME", m_Old->c_str(), 1);
        } else {
            ::unsetenv("TARN_HOME");
        }
        std::error_code error;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, error);
    }
    ScopedTarnHome(const ScopedTarnHome&) = delete;
    ScopedTarnHome& operator=(const ScopedTarnHome&) = delete;

    const std::filesystem::path& GetPath() const { return m_Path; }

private:
    std::filesystem::path m_Path;
    std::optional<std::string> m_Old;
};

} // namespace tarn_test

/*
 * Creates a uniquely named folder through mkdtemp and deletes its whole tree on destruction.
 */
#include "TemporaryFolder.h"

#include <stdlib.h>

#include <system_error>

namespace tarn_program_test {

TemporaryFolder::~TemporaryFolder()
{
    std::error_code error;
    if (!m_Path.empty()) std::filesystem::remove_all(m_Path, error);
}

bool TemporaryFolder::Make(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) return false;
    m_Path = pattern;
    return true;
}

} // namespace tarn_program_test

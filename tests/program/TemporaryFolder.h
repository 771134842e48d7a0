#pragma once

#include <filesystem>
#include <string>

namespace tarn_program_test {

// A folder of its own under the system's temporary folder for one test's
// data copies, user folder and output files; removed with everything in it
// when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() = default;
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Makes the folder, named from `prefix` and a unique ending; false when
    // it could not be made.
    bool Make(const std::string& prefix);
    const std::filesystem::path& GetPath() const noexcept { return m_Path; }

private:
    std::filesystem::path m_Path;
};

} // namespace tarn_program_test

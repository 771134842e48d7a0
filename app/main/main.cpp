#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main/AppMain.h"
#include "app/main/LogSwitches.h"

namespace {

constexpr int kNoDataFolderExitCode = 1;
constexpr const char* kBundledDataFolder = "data";

// The program works in its data folder: the one named by TARN_DATA, else the
// folder "data" beside the executable (the build links the bundled data
// there), else the folder of the executable itself (data installed beside
// it). Entering the folder resolves the link, so the current directory is
// the data's real path, the root that the file opener confines files to.
// Without it there is nothing to run: false after one line on standard error.
bool EnterDataFolder(const char* argument0)
{
    std::error_code error;
    std::filesystem::path folder;
    if (const char* data = std::getenv("TARN_DATA"); data && *data) {
        folder = data;
        if (!std::filesystem::is_directory(folder, error)) {
            const bool exists = std::filesystem::exists(folder, error);
            std::fprintf(stderr, "> main: the data folder %s named by TARN_DATA %s\n", folder.c_str(),
                         exists ? "is not a folder" : "does not exist");
            return false;
        }
    } else {
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        if (error) folder = std::filesystem::path(argument0).parent_path();
        error.clear();
        if (std::filesystem::is_directory(folder / kBundledDataFolder, error)) folder /= kBundledDataFolder;
        error.clear();
    }
    if (!folder.empty()) std::filesystem::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "> main: cannot enter the data folder %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    application::ApplyLogSwitches();
    if (!EnterDataFolder(argc > 0 ? argv[0] : "")) return kNoDataFolderExitCode;
    std::vector<std::string> arguments(argv, argv + argc);
    try {
        return application::AppMain(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "> main: start-up failed: %s\n", error.what());
        return 1;
    }
}

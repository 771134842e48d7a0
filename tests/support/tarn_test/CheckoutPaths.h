#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tarn_test {

// The checkout's files and the build's programs, for the test and benchmark
// programs: the build names them relative to the checkout and to the build
// folder (TARN_DATA_DIR is tarn_test::FromCheckout("data")), so that no
// compile line holds the checkout's own folder and the compiler cache serves
// a clone in any other folder. Both folders are found from the running
// program: its build folder is the nearest folder above it that holds
// CMakeCache.txt, whose CMAKE_HOME_DIRECTORY names the checkout.
const char* FromCheckout(std::string_view relative);
const char* FromBuild(std::string_view relative);

namespace checkout_paths_detail {

struct Roots {
    std::filesystem::path m_Checkout;
    std::filesystem::path m_Build;
};

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "tarn_test: %s\n", what.c_str());
    std::abort();
}

inline Roots FindRoots()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) Fail("cannot read /proc/self/exe: " + error.message());
    for (std::filesystem::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        std::ifstream cache(folder / "CMakeCache.txt");
        for (std::string line; cache && std::getline(cache, line);) {
            constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            if (line.starts_with(kKey)) return {line.substr(kKey.size()), folder};
        }
        if (folder == folder.root_path()) break;
    }
    Fail("no CMakeCache.txt naming the checkout above " + program.string());
}

inline const Roots& GetRoots()
{
    static const Roots roots = FindRoots();
    return roots;
}

// Paths live as long as the program, as the string literals they replace.
inline const char* Keep(const std::filesystem::path& path)
{
    static std::mutex mutex;
    static std::set<std::string> kept;
    const std::lock_guard lock(mutex);
    return kept.insert(path.string()).first->c_str();
}

} // namespace checkout_paths_detail

inline const char* FromCheckout(std::string_view relative)
{
    const std::filesystem::path& root = checkout_paths_detail::GetRoots().m_Checkout;
    return checkout_paths_detail::Keep(relative.empty() ? root : root / relative);
}

inline const char* FromBuild(std::string_view relative)
{
    return checkout_paths_detail::Keep(checkout_paths_detail::GetRoots().m_Build / relative);
}

} // namespace tarn_test

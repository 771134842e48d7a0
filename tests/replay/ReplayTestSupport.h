#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "app/replay/ReplayFile.h"

namespace replay_test {

// The store as every test wants to find it: no record, no index, no work
// data; the same again when the test ends.
class ScopedEmptyStore {
public:
    ScopedEmptyStore() { Clear(); }
    ~ScopedEmptyStore() { Clear(); }
    ScopedEmptyStore(const ScopedEmptyStore&) = delete;
    ScopedEmptyStore& operator=(const ScopedEmptyStore&) = delete;

    static application::ReplayFile& Store() { return application::ReplayFile::GetInstance(); }

private:
    static void Clear()
    {
        Store().FinalizeReplay();
        Store().ClearIndex();
    }
};

// Local dates in UTC while it lives.
class ScopedUtc {
public:
    ScopedUtc()
    {
        if (const char* old = std::getenv("TZ")) m_Old = old;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~ScopedUtc()
    {
        if (m_Old) {
            ::setenv("TZ", m_Old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedUtc(const ScopedUtc&) = delete;
    ScopedUtc& operator=(const ScopedUtc&) = delete;

private:
    std::optional<std::string> m_Old;
};

// 2023-11-14 22:13:20 UTC as a FILETIME.
inline constexpr std::uint64_t kNovember2023 = 133444736000000000ull;

} // namespace replay_test

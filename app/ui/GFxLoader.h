#pragma once

#include <mutex>
#include <vector>

namespace application {

// The UI kit's loader as start-up and shutdown see it. It is reached from the
// game thread and from the I/O threads, so its state is kept under a lock.
class GFxLoader {
public:
    GFxLoader() = default;
    GFxLoader(const GFxLoader&) = delete;
    GFxLoader& operator=(const GFxLoader&) = delete;

    // Drops the movies, fonts and images the loader keeps cached.
    void DropCachedData();

    // Sets the loader's state of the given kind to none (shutdown clears
    // kind 22).
    void ClearState(int kind);

    int GetDropCountForTesting() const;
    std::vector<int> GetClearedStatesForTesting() const;

private:
    mutable std::mutex m_Mutex;
    int m_DropCount = 0;
    std::vector<int> m_ClearedStates;
};

// The process-wide loader, built on first use.
GFxLoader& GetGFxLoader();

} // namespace application

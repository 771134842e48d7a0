#pragma once

#include <map>
#include <memory>

#include "app/io/FileContentsRef.h"
#include "app/io/FileLoadKey.h"

namespace application {

// The pending loads of one scene load (or any owner that starts many loads
// and only needs to know when all have settled). While it holds loads, a
// checker on the Renderer's after-draw hook list drops each one once it is
// loaded or failed; an empty set means everything has settled. Only loads
// that had already failed when they were added set the failed flag. Game
// thread only.
class FilePollableSet {
public:
    class PollChecker;

    FilePollableSet();
    // Deletes the checker and lets go of every held load.
    ~FilePollableSet();
    FilePollableSet(const FilePollableSet&) = delete;
    FilePollableSet& operator=(const FilePollableSet&) = delete;

    // Adds a load that has not settled yet (one entry per key) and makes sure
    // a checker watches the set.
    void Add(const FileContentsRef& load);
    // Makes the checker when the set holds loads and has none.
    void StartChecker();

    bool IsEmpty() const noexcept { return m_Loads.empty(); }
    int GetCount() const noexcept { return static_cast<int>(m_Loads.size()); }
    bool IsFailed() const noexcept { return m_FlgFailed; }
    bool HasChecker() const noexcept { return m_Checker != nullptr; }

private:
    // The checker's step: drops settled loads, and the checker itself once
    // the set is empty.
    void DropSettledLoads();

    std::map<FileLoadKey, FileContentsRef> m_Loads;
    std::unique_ptr<PollChecker> m_Checker;
    bool m_FlgFailed = false;
};

} // namespace application

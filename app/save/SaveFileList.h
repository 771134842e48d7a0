#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace application {

class ContentsStorage;

// One stored file as a listing found it.
struct SaveFileEntry {
    std::string m_FileName;
    std::int32_t m_FileSize = 0;
    std::int64_t m_TimeStamp = 0; // seconds since 1970-01-01 UTC
};

// The files that a listing request of the contents storage found: every name
// in the user's storage, not only this program's folder.
class SaveFileList {
public:
    // What the listed names say about the save files present.
    enum Classification : int {
        kClassNone = 0,              // nothing listed
        kClassSaveFiles = 1,         // the profile and the progress file
        kClassSaveFilesAndReplays = 2,
        kClassIncomplete = 3,        // any other set of files, or damaged storage
    };

    static SaveFileList& GetInstance();

    SaveFileList() = default;
    SaveFileList(const SaveFileList&) = delete;
    SaveFileList& operator=(const SaveFileList&) = delete;

    void Append(SaveFileEntry entry) { m_Entries.push_back(std::move(entry)); }
    // Removes every entry and releases the storage.
    void Clear() noexcept { std::vector<SaveFileEntry>().swap(m_Entries); }
    const std::vector<SaveFileEntry>& GetEntries() const noexcept { return m_Entries; }

    // Classifies the listed names by their extensions, then empties the
    // list. A name containing ".dat" counts as a profile; otherwise one
    // containing ".bin" as a progress file; otherwise one containing ".inf"
    // as a replay (plain, case-sensitive substring tests, so "REPLAY00.INF"
    // is none of them). Any listing but those of the two save files, with or
    // without replays, is incomplete, also one of only unrecognised names.
    // When the storage is idle and its last request ended with corrupt data,
    // the answer is kClassIncomplete.
    Classification Classify(const ContentsStorage& storage);

private:
    std::vector<SaveFileEntry> m_Entries;
};

} // namespace application

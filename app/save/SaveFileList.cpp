/*
 * Judges which kinds of save file a finished listing contains. Each name is reduced to one bit,
 * the bits are joined, and the combination picks the class. Classify uses the list up, so a new
 * listing must be appended before it is called again.
 */
#include "app/save/SaveFileList.h"

#include "app/save/ContentsStorage.h"
#include "app/save/StorageStatus.h"

namespace application {

namespace {

constexpr unsigned kProfileBit = 1u << 0;
constexpr unsigned kProgressBit = 1u << 1;
constexpr unsigned kReplayBit = 1u << 2;

unsigned GetKindBit(const std::string& name)
{
    // The first match wins, so a name such as "a.dat.bin" counts as a profile only.
    if (name.find(".dat") != std::string::npos) return kProfileBit;
    if (name.find(".bin") != std::string::npos) return kProgressBit;
    if (name.find(".inf") != std::string::npos) return kReplayBit;
    return 0;
}

} // namespace

SaveFileList& SaveFileList::GetInstance()
{
    static SaveFileList instance;
    return instance;
}

SaveFileList::Classification SaveFileList::Classify(const ContentsStorage& storage)
{
    // Noted before Clear, because kinds is also 0 when names were listed but none was recognised.
    const bool listed = !m_Entries.empty();
    unsigned kinds = 0;
    for (const SaveFileEntry& entry : m_Entries) kinds |= GetKindBit(entry.m_FileName);
    Clear();

    Classification result = kClassIncomplete;
    if (!listed) {
        result = kClassNone;
    } else if (kinds == (kProfileBit | kProgressBit)) {
        // Profile and progress give 1 | 2 = 3, with a replay 7. A profile with only replays gives
        // 5 and stays incomplete.
        result = kClassSaveFiles;
    } else if (kinds == (kProfileBit | kProgressBit | kReplayBit)) {
        result = kClassSaveFilesAndReplays;
    }
    // Overrides every outcome above, even an empty listing.
    if (!storage.IsBusy() && StorageErrorFromWin32(storage.GetLastResult()) == kStorageStatusCorrupt) {
        result = kClassIncomplete;
    }
    return result;
}

} // namespace application

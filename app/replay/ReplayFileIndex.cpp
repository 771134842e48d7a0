// The replay index of ReplayFile and its progress keys.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/input/KeyValueMap.h"
#include "app/replay/ReplayFile.h"
#include "app/save/ContentsStorage.h"
#include "app/save/StorageStatus.h"

namespace application {

namespace {

// Builds the progress key of an index position: R, the position as two uppercase hex digits, then
// the suffix. Position 10 with "_VER" gives "R0A_VER", and position 49 with an empty suffix gives
// "R31". Saving and loading both build their keys here, so a format change orphans the keys
// already stored.
std::string MakeKey(int position, const char* suffix)
{
    char key[KeyValueMap::kNameSize];
    std::snprintf(key, sizeof key, "R%02X%s", static_cast<unsigned>(position), suffix);
    return key;
}

// Position 49, side 1, member 2 gives "R31Av12": the position is hex, side and member are decimal.
std::string MakeAvatarKey(int position, int side, int member)
{
    char key[KeyValueMap::kNameSize];
    std::snprintf(key, sizeof key, "R%02XAv%d%d", static_cast<unsigned>(position), side, member);
    return key;
}

// An absent key reads as 0. For LoadIndex that means version 0 rather than kVersion, avatar 0
// rather than -1, and a save time of 0, which FillSaveTime replaces.
std::int32_t ReadKey(const KeyValueMap& map, const std::string& key)
{
    const auto found = map.Find(key);
    return found == map.End() ? 0 : found->second;
}

// A flat index i stands for side i / 3 and member i % 3, so 4 is side 1, member 1.
constexpr int kAvatarCount = ReplayRecord::kSideCount * ReplayRecord::kTeamSize;

} // namespace

bool ReplayFile::IsSlotUsed(int slot) const noexcept
{
    return std::any_of(m_Index.begin(), m_Index.end(), [slot](const ReplayIndexEntry& e) { return e.m_Slot == slot; });
}

// Returns the lowest gap: with 0, 1 and 3 taken, it is 2. The -1 for a full set equals
// kUploadSlot, so a caller must test it before storing it as a slot.
int ReplayFile::FindFreeSlot() const noexcept
{
    for (int slot = 0; slot < kMaxLocalEntries; ++slot) {
        if (!IsSlotUsed(slot)) return slot;
    }
    return -1;
}

// Builds an entry from the current record and puts it at the front of the index. Each false return
// comes before the push, so a failure leaves the index as it was.
bool ReplayFile::EntryReplayData(bool keepSlot, bool upload)
{
    if (!upload && m_Index.size() >= static_cast<std::size_t>(kMaxLocalEntries)) return false;
    ReplayIndexEntry entry;
    {
        // The lock covers only the copy out of m_Record; choosing the slot and changing m_Index
        // happen after it is released.
        std::lock_guard lock(m_RecordMutex);
        if (!m_Record) return false;
        for (int i = 0; i < kAvatarCount; ++i) {
            entry.m_AvatarIDs[static_cast<std::size_t>(i)] =
                m_Record->GetAvatarID(i / ReplayRecord::kTeamSize, i % ReplayRecord::kTeamSize);
        }
        for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
            entry.m_PlayerNames[static_cast<std::size_t>(side)] = m_Record->GetPlayerName(side);
        }
    }
    // A kept slot must be a local one that no other entry uses: the upload
    // slot left by a deletion would build an upload form, a used one would
    // overwrite another replay's file.
    if (upload) {
        entry.m_Slot = ReplayIndexEntry::kUploadSlot;
    } else if (keepSlot && IsLocalSlot(m_CurrentSlot) && !IsSlotUsed(m_CurrentSlot)) {
        entry.m_Slot = m_CurrentSlot;
    } else {
        entry.m_Slot = FindFreeSlot();
        if (entry.m_Slot < 0) return false;
    }
    // A nonzero m_SaveTime is copied unchanged, which lets ExistReplayFile match this entry later.
    FillSaveTime(m_SaveTime, entry);
    // Every existing entry moves up one position, so positions obtained earlier are stale.
    m_Index.push_front(std::move(entry));
    return true;
}

// Leaves the removed entry's slot in m_CurrentSlot, where EntryReplayData with keepSlot can take
// it up again. Position -1 selects the upload entry; other positions out of range change nothing.
void ReplayFile::DeleteEntry(int position)
{
    if (position == -1) {
        m_CurrentSlot = ReplayIndexEntry::kUploadSlot;
        const auto found = std::find_if(m_Index.begin(), m_Index.end(), [](const ReplayIndexEntry& e) {
            return e.m_Slot == ReplayIndexEntry::kUploadSlot;
        });
        if (found != m_Index.end()) m_Index.erase(found);
        return;
    }
    if (position < 0 || position >= kMaxLocalEntries || static_cast<std::size_t>(position) >= m_Index.size()) return;
    const auto entry = m_Index.begin() + position;
    // Read before the erase, which invalidates the iterator.
    m_CurrentSlot = entry->m_Slot;
    m_Index.erase(entry);
}

void ReplayFile::FillSaveTime(std::uint64_t time, ReplayIndexEntry& entry)
{
    entry.m_SaveTime = time == 0 ? GetSteamServerFileTime() : time;
    entry.m_Date = ConvertFileTimeToLocalDate(entry.m_SaveTime);
}

// Gives the first position with the current save time. Test for -1 before handing the result to
// DeleteEntry, which would take it as the upload entry.
int ReplayFile::ExistReplayFile() const noexcept
{
    for (std::size_t i = 0; i < m_Index.size(); ++i) {
        if (m_Index[i].m_SaveTime == m_SaveTime) return static_cast<int>(i);
    }
    return -1;
}

void ReplayFile::SaveIndex(KeyValueMap& progress)
{
    // Local entries only, numbered without gaps: a reload reads positions
    // 0..49, so an upload entry counted among them could push the last
    // local entry out of reach and free its slot for an overwrite.
    int position = 0;
    for (const ReplayIndexEntry& entry : m_Index) {
        if (!IsLocalSlot(entry.m_Slot) || position >= kMaxLocalEntries) continue;
        progress.At(MakeKey(position, "")) = entry.m_Slot;
        progress.At(MakeKey(position, "_VER")) = entry.m_Version;
        // The map holds 32-bit signed values, so the time is split in two. A low half of
        // 0x80000001 is stored as -2147483647, and LoadIndex restores the bits.
        progress.At(MakeKey(position, "_TH")) = static_cast<std::int32_t>(entry.m_SaveTime >> 32);
        progress.At(MakeKey(position, "_TL")) = static_cast<std::int32_t>(entry.m_SaveTime & 0xFFFFFFFFu);
        for (int i = 0; i < kAvatarCount; ++i) {
            progress.At(MakeAvatarKey(position, i / ReplayRecord::kTeamSize, i % ReplayRecord::kTeamSize)) =
                entry.m_AvatarIDs[static_cast<std::size_t>(i)];
        }
        ++position;
    }
}

void ReplayFile::LoadIndex(const KeyValueMap& progress)
{
    const ContentsStorage& storage = ContentsStorage::GetInstance();
    if (storage.IsBusy() || StorageErrorFromWin32(storage.GetLastResult()) != kStorageStatusSuccess) return;
    // Cleared only once the storage check has passed, and before the loop: IsSlotUsed would
    // otherwise reject slots still held by the old entries.
    ClearIndex();
    for (int position = 0; position < kMaxLocalEntries; ++position) {
        const auto found = progress.Find(MakeKey(position, ""));
        if (found == progress.End()) continue;
        // Only local slots, each once: an entry without a file or one that
        // shares another's file would be overwritten or deleted with it.
        if (!IsLocalSlot(found->second) || IsSlotUsed(found->second)) continue;
        ReplayIndexEntry entry;
        entry.m_Slot = found->second;
        entry.m_Version = ReadKey(progress, MakeKey(position, "_VER"));
        // Both halves go back to unsigned before they are joined; a negative low half would
        // otherwise be sign-extended and overwrite the high half.
        const auto high = static_cast<std::uint32_t>(ReadKey(progress, MakeKey(position, "_TH")));
        const auto low = static_cast<std::uint32_t>(ReadKey(progress, MakeKey(position, "_TL")));
        for (int i = 0; i < kAvatarCount; ++i) {
            entry.m_AvatarIDs[static_cast<std::size_t>(i)] = ReadKey(
                progress, MakeAvatarKey(position, i / ReplayRecord::kTeamSize, i % ReplayRecord::kTeamSize));
        }
        FillSaveTime(std::uint64_t{high} << 32 | low, entry);
        // Appending keeps the saved order, whereas EntryReplayData pushes to the front.
        m_Index.push_back(std::move(entry));
    }
}

} // namespace application

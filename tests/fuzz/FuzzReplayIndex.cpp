// The replay index as it is read from the progress file's keys: the input
// is the records' image (unscrambled, of any length), read into keys and
// then into the index. What the index took must write back keys that read
// into the same index.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzQuietLog.h"
#include "FuzzSeedWriter.h"
#include "FuzzUserFolder.h"
#include "app/input/KeyValueMap.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayIndexEntry.h"

namespace {

using application::KeyValueMap;
using application::ReplayFile;
using application::ReplayIndexEntry;

std::vector<std::int32_t> Slots()
{
    std::vector<std::int32_t> slots;
    for (const ReplayIndexEntry& entry : ReplayFile::GetInstance().GetIndex()) slots.push_back(entry.m_Slot);
    return slots;
}

// The keys of an index of three replays, as the program saves them.
void WriteSeeds()
{
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.ClearIndex();
    replay.AllocRecord();
    for (int i = 0; i < 3; ++i) replay.EntryReplayData(false, false);
    replay.FinalizeReplay();
    KeyValueMap keys;
    replay.SaveIndex(keys);
    std::vector<std::uint8_t> image(keys.GetSize() * KeyValueMap::kRecordSize, 0);
    KeyValueMap::SaveRecords(keys, image);
    tarn_fuzz::WriteSeed("three_replays", image.data(), image.size());
    replay.ClearIndex();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarn_fuzz::FuzzUserFolder::Get();
    WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    ReplayFile& replay = ReplayFile::GetInstance();
    KeyValueMap keys;
    KeyValueMap::LoadRecords(keys, data, size);
    replay.ClearIndex();
    replay.LoadIndex(keys);
    const std::vector<std::int32_t> slots = Slots();
    if (slots.size() > static_cast<std::size_t>(ReplayFile::kMaxLocalEntries)) {
        std::fprintf(stderr, "FuzzReplayIndex: %zu entries\n", slots.size());
        std::abort();
    }
    KeyValueMap saved;
    replay.SaveIndex(saved);
    replay.ClearIndex();
    replay.LoadIndex(saved);
    if (Slots() != slots) {
        std::fprintf(stderr, "FuzzReplayIndex: the saved index reads back otherwise\n");
        std::abort();
    }
    replay.ClearIndex();
    return 0;
}

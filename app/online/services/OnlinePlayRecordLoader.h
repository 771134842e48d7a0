#pragma once

#include <cstdint>

#include "app/onlinebase/OnlineAccountData.h"

namespace application {

class GameProgress;
class OwnerSetting;
class SteamGetPlayerEntry;

// Owns the account's online data and fills it, when the account first asks
// for its play record, from the progress record (which the user statistics
// filled): counters stop at kMaxCount, points and other 64-bit values are
// kept within 32 bits, the rank class within 0 to 26. The monthly wins come
// from the user's entry on the monthly board, at the end of a later frame.
class OnlinePlayRecordLoader {
public:
    static constexpr std::uint32_t kMaxCount = 99'999'999;

    // Reads the monthly wins through `entries` (the program's by default).
    OnlinePlayRecordLoader();
    explicit OnlinePlayRecordLoader(SteamGetPlayerEntry& entries);
    ~OnlinePlayRecordLoader();

    OnlinePlayRecordLoader(const OnlinePlayRecordLoader&) = delete;
    OnlinePlayRecordLoader& operator=(const OnlinePlayRecordLoader&) = delete;

    // Fresh data with the owner's team, filled from `progress`; asks for the
    // monthly wins on `monthlyBoard`. Always true: the data are owned here.
    bool Load(const OwnerSetting& settings, GameProgress& progress, std::uint64_t monthlyBoard);

    OnlineAccountData& GetData() noexcept { return m_Data; }
    const OnlineAccountData& GetData() const noexcept { return m_Data; }

private:
    void LoadQuitCounts(GameProgress& progress);
    void LoadPlayRecord(const GameProgress& progress);
    void LoadCharacters(const GameProgress& progress);

    SteamGetPlayerEntry* m_Entries = nullptr;
    OnlineAccountData m_Data;
};

} // namespace application

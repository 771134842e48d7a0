#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/replay/ReplayTime.h"

namespace application {

// One saved or uploaded replay of the replay index (in memory only; the
// progress file keeps the slot, version, save time and avatars).
struct ReplayIndexEntry {
    static constexpr std::int32_t kUploadSlot = -1;
    static constexpr std::int32_t kVersion = 1;

    // 0..49: the replay file of that number; kUploadSlot: no local file.
    std::int32_t m_Slot = 0;
    // Side 0 members 0..2, then side 1 members 0..2; -1 = none.
    std::array<std::int32_t, 6> m_AvatarIDs{};
    // At most 64 bytes each.
    std::array<std::string, 2> m_PlayerNames;
    std::int32_t m_Version = kVersion;
    // FILETIME.
    std::uint64_t m_SaveTime = 0;
    // m_SaveTime in local time.
    LocalDate m_Date;
};

} // namespace application

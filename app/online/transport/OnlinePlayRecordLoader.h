#pragma once

#include "app/online/OnlineAccountData.h"

namespace application {

class OwnerSetting;

// Owns the account's online data and fills it when the account first asks
// for its play record. Without the user statistics to load from, a load
// gives fresh data (a fresh play record with the owner's team), so that a
// signed-in player can create and enter rooms.
class OnlinePlayRecordLoader {
public:
    bool Load(const OwnerSetting& settings);

    OnlineAccountData& GetData() noexcept { return m_Data; }
    const OnlineAccountData& GetData() const noexcept { return m_Data; }

private:
    OnlineAccountData m_Data;
};

} // namespace application

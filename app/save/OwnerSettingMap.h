#pragma once

#include "app/input/KeyValueMap.h"

namespace application {

// The owner settings as last saved: the records of the profile file. Only
// Save writes it; a load does not update it.
class OwnerSettingMap {
public:
    static OwnerSettingMap& GetInstance();

    OwnerSettingMap(const OwnerSettingMap&) = delete;
    OwnerSettingMap& operator=(const OwnerSettingMap&) = delete;

    // Validates the owner settings (so that memory and file hold the same
    // bounded values), rebuilds the map from them and, while automatic
    // saving is on, starts writing the profile and asks the controller
    // settings to save their own file. A refused request is not retried;
    // the next Save writes everything again.
    void Save();

    const KeyValueMap& GetMap() const noexcept { return m_Map; }

private:
    OwnerSettingMap() = default;

    KeyValueMap m_Map;
};

} // namespace application

#pragma once

namespace application {

// The key map through which the owner settings are saved in the profile.
// Offline, without the save subsystem, saving writes nothing; calls are
// counted so that start-up's first-run save can be checked.
class OwnerSettingMap {
public:
    static OwnerSettingMap& GetInstance();

    OwnerSettingMap(const OwnerSettingMap&) = delete;
    OwnerSettingMap& operator=(const OwnerSettingMap&) = delete;

    void Save() noexcept { ++m_SaveCount; }

    int GetSaveCountForTesting() const noexcept { return m_SaveCount; }

private:
    OwnerSettingMap() = default;

    int m_SaveCount = 0;
};

} // namespace application

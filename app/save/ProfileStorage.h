#pragma once

namespace application {

// Loads and saves the owner-settings profile.
class ProfileStorage {
public:
    static ProfileStorage& GetInstance();

    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    // Loads the profile before the device exists and copies its display
    // settings into the owner settings. loaded tells whether a profile was
    // found. Without the save subsystem there is never one: loaded is false
    // and the settings keep their defaults.
    void PreloadDisplaySettings(bool& loaded);

private:
    ProfileStorage() = default;
};

} // namespace application

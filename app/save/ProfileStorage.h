#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/RendererHook.h"
#include "app/save/ContentsStorage.h"

namespace application {

class ControllerSettings;
class KeyValueMap;
class OwnerSetting;
class Renderer;

// Saves and loads the profile file "\profile.dat", which holds the stored
// owner settings, through the contents storage, and applies a loaded file to
// the owner settings. Requests complete at the end of a frame (hook list 5)
// once the storage has finished them; scripts poll IsBusy.
//
// The file, after unscrambling, is exactly 114,688 bytes: 24-byte records
// (name of at most 19 characters, NUL-filled to 20 bytes, then a signed
// 32-bit little-endian value) in ascending byte order of their names from
// offset 0, then zero bytes. There is no end record; room is left for 4,778
// records, of which the program writes ProfileKeys::kKeyCount.
//
// A loaded file whose records are not well formed (a name without its NUL,
// bytes after the NUL, unprintable name bytes, a value without a name) is
// damaged: it loads as a file without records, that is with every setting at
// the value of a missing key, and a log line says so. Such a file is what a
// file in neither scrambled form unscrambles to.
class ProfileStorage final : public RendererHook {
public:
    static constexpr char kFileName[] = "\\profile.dat";
    static constexpr std::uint32_t kFileSize = 0x1C000; // 114,688
    static constexpr std::size_t kRecordSlotCount = kFileSize / 24;

    static ProfileStorage& GetInstance();

    // Joins the renderer's hook list 5.
    ProfileStorage(Renderer& renderer, ContentsStorage& contents, OwnerSetting& settings,
                   ControllerSettings& controllerSettings);

    // Starts writing the map as the profile; false when busy or refused.
    bool Save(const KeyValueMap& map);
    // Starts reading the profile; false when busy or refused.
    bool Load();
    bool IsBusy() const noexcept { return m_FlgBusy; }

    // Completes a request once the storage has finished it: a successful
    // load is applied to the owner settings.
    void OnRendererEvent(int code) override;

    // Start-up, before the display device exists (main thread, no frames
    // yet): reads the profile at once and copies its display mode and window
    // size into the owner settings, brought into range; also puts the default
    // binding sets into the controller settings. found tells whether a good
    // profile was read; without one the settings keep their values. Answers
    // whether the read could be requested.
    bool PreloadDisplaySettings(bool& found);

    // Scans the upper half of the records, from the last down, for
    // "displayMode" and "Resolution" and copies the values found; a value
    // whose name is not found keeps what it came in with. Both names sort
    // near the end of every file the program writes.
    static void FindDisplaySettings(const std::uint8_t* records, std::size_t size, std::uint32_t& displayMode,
                                    std::int32_t& resolution);

    // Applies a loaded profile to the owner settings, then validates them.
    void ApplyLoadedData(const std::uint8_t* records, std::size_t size);

    // The file image of a map: kFileSize bytes, record k at offset 24k,
    // zeros behind the records. Entries beyond the file's room are dropped
    // with a log line.
    static std::vector<std::uint8_t> MakeImage(const KeyValueMap& map);

    // Whether every record of an image is well formed (see above); fault
    // names the first bad record. Reading stops at an end record.
    static bool CheckImage(const std::uint8_t* records, std::size_t size, std::string& fault);

private:
    // Ends the request: buffer released, not busy, no load pending.
    void EndRequest();
    // A damaged profile: kept as "<file>.damaged" and named once in the log
    // (until the next save) with what was wrong.
    void ReportDamagedProfile(const std::string& fault);
    // A load that failed: a file the system will not let us read ("cannot
    // read", once), a missing file ("no profile yet, defaults used", once)
    // or a damaged one.
    void ReportUnreadProfile();

    ContentsStorage& m_Contents;
    OwnerSetting& m_Settings;
    ControllerSettings& m_ControllerSettings;
    bool m_FlgBusy = false;
    std::int32_t m_Result = 0;
    std::vector<std::uint8_t> m_FileBuffer;
    bool m_FlgLoadPending = false;
    bool m_FlgDamageReported = false;
    bool m_FlgMissingReported = false;
    // The profile exists but the last load could not read it: it is the
    // user's file, not ours to replace with defaults, so nothing is saved
    // over it. Named once per run.
    bool m_FlgUnreadable = false;
    bool m_FlgUnreadableReported = false;
    ContentsStorage::RequestId m_RequestId = ContentsStorage::kNoRequest;
};

} // namespace application

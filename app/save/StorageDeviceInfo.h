#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace application {

class CoinIndicator;

// Facts about the device that holds the save files, as the scripts ask for
// them: the space the save files and a replay need, and the space free.
// There is one device and it is always usable, so selection, state reports
// and disabling do nothing; the record is never busy and its result is 0.
class StorageDeviceInfo {
public:
    // The profile and the progress file together.
    static constexpr std::uint64_t kNeedSaveSizeKB = 190;
    // One replay file.
    static constexpr std::uint64_t kReplayDataSizeKB = 716;

    // Bytes available to the user where the save files go; none when unknown.
    using FreeSpaceQuery = std::function<std::optional<std::uint64_t>()>;

    // The program's record, asking the client storage for the free space.
    static StorageDeviceInfo& GetInstance();

    explicit StorageDeviceInfo(FreeSpaceQuery query);
    StorageDeviceInfo(const StorageDeviceInfo&) = delete;
    StorageDeviceInfo& operator=(const StorageDeviceInfo&) = delete;

    // Replaces where the free space comes from (tests give a fixed amount).
    void SetFreeSpaceQuery(FreeSpaceQuery query) { m_Query = std::move(query); }

    bool IsBusy() const noexcept { return false; }
    std::int32_t GetLastResult() const noexcept { return 0; }
    void SelectDevice(int /*device*/) noexcept {}
    std::uint64_t GetNeedSaveSizeKB() const noexcept { return kNeedSaveSizeKB; }
    std::uint64_t GetReplayDataSizeKB() const noexcept { return kReplayDataSizeKB; }
    // Free bytes / 1024, rounded up; 0 when the free space cannot be found
    // out, so that nothing is written to a device of unknown state.
    std::uint64_t GetFreeSpaceKB() const;
    void ReportDeviceState() noexcept {}
    bool IsDeviceEnabled() const noexcept { return true; }
    bool IsDeviceUnavailable() const noexcept { return false; }
    void DisableDevice() noexcept {}

    // The KB missing for neededKB: 0 when that much is free.
    std::uint64_t GetMissingSpaceKB(std::uint64_t neededKB) const;

    // The check before the first save: answers the KB missing for the save
    // files and turns automatic saving on exactly when nothing is missing
    // (off otherwise).
    std::uint64_t CheckSaveSpace(CoinIndicator& coinIndicator) const;

private:
    FreeSpaceQuery m_Query;
};

} // namespace application

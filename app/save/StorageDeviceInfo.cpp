/*
 * Works out whether the save files fit on the device and switches automatic saving to match. The
 * free space comes from a replaceable query that is asked anew on each call.
 */
#include "app/save/StorageDeviceInfo.h"

#include "app/save/CoinIndicator.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

StorageDeviceInfo& StorageDeviceInfo::GetInstance()
{
    static StorageDeviceInfo instance(
        [] { return middleware::client::Client::GetInstance().Storage().GetAvailableBytes(); });
    return instance;
}

StorageDeviceInfo::StorageDeviceInfo(FreeSpaceQuery query) : m_Query(std::move(query)) {}

std::uint64_t StorageDeviceInfo::GetFreeSpaceKB() const
{
    // An empty std::function would throw when called, so it is treated as an unknown amount.
    const std::optional<std::uint64_t> bytes = m_Query ? m_Query() : std::nullopt;
    if (!bytes) {
        halde::DebugLogPrintf("> StorageDeviceInfo: the free space of the save folder is unknown; 0 KB assumed\n");
        return 0;
    }
    halde::DebugLogPrintf("> StorageDeviceInfo: available space to caller = %llu MB\n",
                          static_cast<unsigned long long>(*bytes >> 20));
    // The log rounds down to MB while the result rounds up to KB: 1,048,577 bytes log as 1 MB and
    // return 1025.
    return *bytes / 1024 + (*bytes % 1024 != 0 ? 1 : 0);
}

std::uint64_t StorageDeviceInfo::GetMissingSpaceKB(std::uint64_t neededKB) const
{
    const std::uint64_t freeKB = GetFreeSpaceKB();
    // Comparing first keeps the unsigned subtraction from wrapping; 150 KB free of 190 gives 40.
    return freeKB >= neededKB ? 0 : neededKB - freeKB;
}

std::uint64_t StorageDeviceInfo::CheckSaveSpace(CoinIndicator& coinIndicator) const
{
    const std::uint64_t missing = GetMissingSpaceKB(GetNeedSaveSizeKB());
    // Unknown free space counts as 0 KB, so the full 190 KB is missing and automatic saving goes
    // off.
    coinIndicator.SetAutoSave(missing == 0);
    return missing;
}

} // namespace application

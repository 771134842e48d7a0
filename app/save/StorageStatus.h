#pragma once

#include <cstdint>

namespace application {

// The status of a storage request as the scripts see it.
enum StorageStatus : int {
    kStorageStatusSuccess = 0,
    kStorageStatusOtherError = 1,
    kStorageStatusCorrupt = 2,
    kStorageStatusFileNotFound = 3,
    kStorageStatusOutOfMemory = 4,
    kStorageStatusDeviceError = 5,
    kStorageStatusAccessDenied = 6,
    kStorageStatusCancelled = 7,
};

// Result codes of storage requests, in the numbering of the platform's
// system error codes (the scripts' status table is defined over them).
enum StorageResult : std::int32_t {
    kStorageResultSuccess = 0,
    kStorageResultFileNotFound = 2,
    // The storage call failed: missing file, short read, refused write.
    kStorageResultFailed = 3,
    kStorageResultFileCorrupt = 1392,
    // Refused: another request was pending.
    kStorageResultBusy = 170,
};

// Maps a request's result code to the status number of the scripts; codes
// it does not know give kStorageStatusOtherError.
StorageStatus StorageErrorFromWin32(std::int32_t code) noexcept;

} // namespace application

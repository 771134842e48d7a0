/*
 * Sorts system error codes into the few status numbers that scripts see, by single comparisons and
 * small lookup tables.
 */
#include "app/save/StorageStatus.h"

#include <algorithm>
#include <iterator>

namespace application {

namespace {

// No code appears in more than one table or single constant, so the order of the tests does not
// affect the result. Keep it so when adding codes.
constexpr std::int32_t kCorruptCodes[] = {7, 9, 13, 1392};
constexpr std::int32_t kOutOfMemoryCodes[] = {8, 14};
constexpr std::int32_t kDeviceErrorCodes[] = {15,  17,  18,   19,   20,   21,   22,   25,   26,   27,   29,  30,
                                              31,  72,  110,  125,  132,  136,  142,  1107, 1110, 1117, 1118,
                                              1164, 1165, 1166, 1167, 1200, 1248, 1617, 2015, 2404, 4319};
constexpr std::int32_t kCancelledCode = 1223;
constexpr std::int32_t kAccessDeniedCode = 5;

template <std::size_t N>
bool Contains(const std::int32_t (&codes)[N], std::int32_t code) noexcept
{
    // A linear search, so the tables need not be sorted; N is deduced from the array.
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

} // namespace

StorageStatus StorageErrorFromWin32(std::int32_t code) noexcept
{
    if (code == kStorageResultSuccess) return kStorageStatusSuccess;
    if (code == kStorageResultFileNotFound) return kStorageStatusFileNotFound;
    if (code == kAccessDeniedCode) return kStorageStatusAccessDenied;
    if (Contains(kCorruptCodes, code)) return kStorageStatusCorrupt;
    if (Contains(kOutOfMemoryCodes, code)) return kStorageStatusOutOfMemory;
    if (Contains(kDeviceErrorCodes, code)) return kStorageStatusDeviceError;
    if (code == kCancelledCode) return kStorageStatusCancelled;
    // kStorageResultFailed (3) and kStorageResultBusy (170) are in no table and end up here.
    return kStorageStatusOtherError;
}

} // namespace application

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/replay/ReplayRecord.h"

namespace application {

// The forms in which a replay travels to and from the online service.
//
// Upload form, kUploadFormSize bytes: "enc2", the 48-byte header, the
// record, 4 zero bytes. Header, little-endian:
//    0  4  header size (48)
//    4  4  0
//    8  4  record size (730,588)
//   12 20  zero
//   32  8  upload time (FILETIME of the service's clock)
//   40  8  the uploader's 64-bit user id
struct ReplayUpload {
    static constexpr char kTag[4] = {'e', 'n', 'c', '2'};
    static constexpr std::size_t kTagSize = sizeof kTag;
    static constexpr std::size_t kHeaderSize = 48;
    static constexpr std::size_t kHeaderRecordSizeOffset = 8;
    static constexpr std::size_t kHeaderUploadTimeOffset = 32;
    static constexpr std::size_t kHeaderUserIdOffset = 40;
    static constexpr std::size_t kPaddingSize = 4;
    static constexpr std::size_t kUploadFormSize = kTagSize + kHeaderSize + ReplayRecord::kSize + kPaddingSize;
    static_assert(kUploadFormSize == 730644);

    // The upload form of a record.
    static std::vector<std::uint8_t> BuildForm(const ReplayRecord& record, std::uint64_t uploadTime,
                                               std::uint64_t userId);
};

// A downloaded replay that passed ParseReplayDownload.
struct ReplayDownload {
    // 0 when the header is too short to carry a time.
    std::uint64_t m_UploadTime = 0;
    ReplayRecord m_Record;
};

// Takes a downloaded replay, unscrambled and with its leading "enc2"
// removed. Accepted only when, in this order: the data is longer than 31
// bytes; the header size h is above 31 and not above the data's length (a
// header of 48 bytes or more carries the upload time); the words at 4 and 8
// are 0 and the record size; the data holds h + the record size bytes (the
// record is the bytes at h). Empty on any failure.
std::optional<ReplayDownload> ParseReplayDownload(std::span<const std::uint8_t> data);

} // namespace application

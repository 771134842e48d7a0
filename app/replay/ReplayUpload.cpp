/*
 * Packs a replay record into the byte form that is uploaded, and checks and unpacks the form that
 * is downloaded. Both directions use the same header offsets, but the builder adds the tag's 4
 * bytes to them while the parser counts from the header itself. The numbers pass through two
 * little-endian helpers, so the bytes do not depend on the host's byte order.
 */
#include "app/replay/ReplayUpload.h"

#include <algorithm>

namespace application {

namespace {

constexpr std::size_t kMinimumDataSize = 32;
constexpr std::size_t kMinimumHeaderSize = 32;

// The caller must have checked that offset + size fits the data. The bytes DC 25 0B 00 read as
// 0x000B25DC = 730,588.
std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> data, std::size_t offset, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{data[offset + i]} << (8 * i);
    return value;
}

void WriteLittleEndian(std::vector<std::uint8_t>& data, std::size_t offset, std::size_t size, std::uint64_t value)
{
    for (std::size_t i = 0; i < size; ++i) data[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> ReplayUpload::BuildForm(const ReplayRecord& record, std::uint64_t uploadTime,
                                                  std::uint64_t userId)
{
    // The zero fill supplies the header's zero fields and the padding, which are not written
    // below.
    std::vector<std::uint8_t> form(kUploadFormSize, 0);
    std::copy(std::begin(kTag), std::end(kTag), form.begin());
    WriteLittleEndian(form, kTagSize, 4, kHeaderSize);
    WriteLittleEndian(form, kTagSize + kHeaderRecordSizeOffset, 4, ReplayRecord::kSize);
    WriteLittleEndian(form, kTagSize + kHeaderUploadTimeOffset, 8, uploadTime);
    WriteLittleEndian(form, kTagSize + kHeaderUserIdOffset, 8, userId);
    const std::vector<std::uint8_t>& bytes = record.GetBytes();
    std::copy(bytes.begin(), bytes.end(), form.begin() + static_cast<std::ptrdiff_t>(kTagSize + kHeaderSize));
    return form;
}

std::optional<ReplayDownload> ParseReplayDownload(std::span<const std::uint8_t> data)
{
    if (data.size() < kMinimumDataSize) return std::nullopt;
    const std::uint64_t headerSize = ReadLittleEndian(data, 0, 4);
    if (headerSize < kMinimumHeaderSize || headerSize > data.size()) return std::nullopt;
    ReplayDownload download;
    if (headerSize >= ReplayUpload::kHeaderSize) {
        download.m_UploadTime = ReadLittleEndian(data, ReplayUpload::kHeaderUploadTimeOffset, 8);
    }
    if (ReadLittleEndian(data, 4, 4) != 0 ||
        ReadLittleEndian(data, ReplayUpload::kHeaderRecordSizeOffset, 4) != ReplayRecord::kSize) {
        return std::nullopt;
    }
    // headerSize is at most data.size() here, so the subtraction cannot wrap. Bytes after the
    // record are accepted and ignored.
    if (data.size() - headerSize < ReplayRecord::kSize) return std::nullopt;
    download.m_Record.AssignBytes(data.subspan(static_cast<std::size_t>(headerSize), ReplayRecord::kSize));
    return download;
}

} // namespace application

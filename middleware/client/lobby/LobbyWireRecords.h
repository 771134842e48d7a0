#pragma once

#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbyRecords.h"
#include "middleware/client/lobby/LobbyStatsRecords.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace middleware::client::lobby {

// The lobby records on the wire: what both ends turn into frames and back.
// A lobby's snapshot travels as its head (type, capacity, owner, lobby data,
// members) and one frame of data per member, so that no frame carries more
// than one lobby's or one member's data.

std::vector<WireDataEntry> ToWireData(const LobbyData& data);
// The data of a frame, checked: keys 1..255 bytes, no key twice, values
// not empty, and all of it within `capBytes`.
bool FromWireData(const std::vector<WireDataEntry>& entries, std::size_t capBytes, LobbyData& data,
                  std::string& fault);

// The head and then each member's data, all under the request's id.
std::vector<std::vector<std::uint8_t>> EncodeLobbySnapshot(const LobbySnapshot& lobby, std::uint32_t requestId);

// One event as its frame (request id 0).
std::vector<std::uint8_t> EncodeLobbyEvent(const LobbyEvent& event);

// ----- Statistics, leaderboards and shared files -----

std::vector<WireStat> ToWireStats(const std::vector<LobbyStatValue>& stats);
std::vector<LobbyStatValue> FromWireStats(const std::vector<WireStat>& stats);
std::vector<WireName> ToWireNames(const std::vector<std::string>& names);
std::vector<std::string> FromWireNames(const std::vector<WireName>& names);
std::vector<WireDetail> ToWireDetails(std::span<const std::int32_t> details);
std::vector<std::int32_t> FromWireDetails(const std::vector<WireDetail>& details);
WireEntry ToWireEntry(const LobbyEntry& entry);
LobbyEntry FromWireEntry(const WireEntry& entry);

// The file's bytes as FileChunk frames of at most kMaxWireChunkBytes each,
// offsets from 0, under the request's id; none for an empty file.
std::vector<std::vector<std::uint8_t>> EncodeFileChunks(std::span<const std::uint8_t> bytes,
                                                        std::uint32_t requestId);

// Gathers a file's chunks as they arrive, refusing what breaks the order or
// the size before anything grows.
class FileChunkCollector {
public:
    // A file of `expectedSize` bytes (a download knows it ahead); without
    // one, at most kMaxSharedFileBytes are taken.
    explicit FileChunkCollector(std::size_t expectedSize = kMaxSharedFileBytes) : m_Limit(expectedSize) {}

    // False with the fault for a chunk out of order or beyond the limit;
    // the collector then takes nothing more.
    bool Add(const FileChunkMessage& chunk, std::string& fault);
    bool IsGood() const noexcept { return m_FlgGood; }
    // Whether a chunk went beyond the limit (not merely out of order).
    bool IsOverLimit() const noexcept { return m_FlgOverLimit; }
    std::size_t GetSize() const noexcept { return m_Bytes.size(); }
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_Bytes); }

private:
    std::size_t m_Limit;
    std::vector<std::uint8_t> m_Bytes;
    bool m_FlgGood = true;
    bool m_FlgOverLimit = false;
};

} // namespace middleware::client::lobby

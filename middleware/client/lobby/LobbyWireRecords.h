#pragma once

#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbyRecords.h"

#include <cstdint>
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

} // namespace middleware::client::lobby

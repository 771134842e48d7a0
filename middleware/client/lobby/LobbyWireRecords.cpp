#include "middleware/client/lobby/LobbyWireRecords.h"

#include <algorithm>
#include <type_traits>

namespace middleware::client::lobby {

std::vector<WireDataEntry> ToWireData(const LobbyData& data)
{
    std::vector<WireDataEntry> entries;
    entries.reserve(data.size());
    for (const auto& [key, value] : data) entries.push_back({key, value});
    return entries;
}

bool FromWireData(const std::vector<WireDataEntry>& entries, std::size_t capBytes, LobbyData& data,
                  std::string& fault)
{
    LobbyData result;
    std::size_t bytes = 0;
    for (const WireDataEntry& entry : entries) {
        if (entry.m_Key.empty() || entry.m_Value.empty()) {
            fault = "an empty key or value in data";
            return false;
        }
        bytes += entry.m_Key.size() + entry.m_Value.size();
        if (bytes > capBytes) {
            fault = "data above " + std::to_string(capBytes) + " bytes";
            return false;
        }
        if (!result.emplace(entry.m_Key, entry.m_Value).second) {
            fault = "a key twice in data";
            return false;
        }
    }
    data = std::move(result);
    return true;
}

std::vector<std::vector<std::uint8_t>> EncodeLobbySnapshot(const LobbySnapshot& lobby, std::uint32_t requestId)
{
    LobbyHeadMessage head;
    head.m_LobbyId = lobby.m_Id;
    head.m_Type = static_cast<std::int32_t>(lobby.m_Type);
    head.m_Capacity = lobby.m_Capacity;
    head.m_Owner = lobby.m_Owner;
    head.m_Data = ToWireData(lobby.m_Data);
    for (const LobbyMember& member : lobby.m_Members) head.m_Members.push_back({member.m_Id, member.m_PersonaName});
    std::vector<std::vector<std::uint8_t>> frames;
    frames.push_back(EncodeLobbyMessage(head, requestId));
    for (const LobbyMember& member : lobby.m_Members) {
        frames.push_back(EncodeLobbyMessage(MemberDataPartMessage{lobby.m_Id, member.m_Id, ToWireData(member.m_Data)},
                                            requestId));
    }
    return frames;
}

std::vector<std::uint8_t> EncodeLobbyEvent(const LobbyEvent& event)
{
    return std::visit(
        [](const auto& record) -> std::vector<std::uint8_t> {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Record, LobbyMemberEvent>) {
                return EncodeLobbyMessage(MemberChangeMessage{record.m_LobbyId, record.m_Member, record.m_PersonaName,
                                                              record.m_Change, record.m_Owner},
                                          0);
            } else if constexpr (std::is_same_v<Record, LobbyDataEvent>) {
                return EncodeLobbyMessage(
                    DataChangeMessage{record.m_LobbyId, record.m_Member, ToWireData(record.m_Data)}, 0);
            } else if constexpr (std::is_same_v<Record, LobbyChatEvent>) {
                return EncodeLobbyMessage(
                    ChatEntryMessage{record.m_LobbyId, record.m_Sender,
                                     std::string(record.m_Entry.begin(), record.m_Entry.end())},
                    0);
            } else if constexpr (std::is_same_v<Record, LobbyFriendsEvent>) {
                FriendsMessage message;
                for (const LobbyFriend& entry : record.m_Friends) {
                    if (message.m_Friends.size() == kMaxWireFriends) break;
                    message.m_Friends.push_back({entry.m_Id, entry.m_PersonaName});
                }
                return EncodeLobbyMessage(message, 0);
            } else {
                return EncodeLobbyMessage(TicketVerdictMessage{record.m_ClaimedOwner, record.m_Verdict}, 0);
            }
        },
        event);
}

std::vector<WireStat> ToWireStats(const std::vector<LobbyStatValue>& stats)
{
    std::vector<WireStat> wire;
    wire.reserve(stats.size());
    for (const LobbyStatValue& stat : stats) wire.push_back({stat.m_Name, stat.m_Value});
    return wire;
}

std::vector<LobbyStatValue> FromWireStats(const std::vector<WireStat>& stats)
{
    std::vector<LobbyStatValue> values;
    values.reserve(stats.size());
    for (const WireStat& stat : stats) values.push_back({stat.m_Name, stat.m_Value});
    return values;
}

std::vector<WireName> ToWireNames(const std::vector<std::string>& names)
{
    std::vector<WireName> wire;
    wire.reserve(names.size());
    for (const std::string& name : names) wire.push_back({name});
    return wire;
}

std::vector<std::string> FromWireNames(const std::vector<WireName>& names)
{
    std::vector<std::string> values;
    values.reserve(names.size());
    for (const WireName& name : names) values.push_back(name.m_Name);
    return values;
}

std::vector<WireDetail> ToWireDetails(std::span<const std::int32_t> details)
{
    std::vector<WireDetail> wire;
    wire.reserve(details.size());
    for (std::int32_t detail : details) wire.push_back({detail});
    return wire;
}

std::vector<std::int32_t> FromWireDetails(const std::vector<WireDetail>& details)
{
    std::vector<std::int32_t> values;
    values.reserve(details.size());
    for (const WireDetail& detail : details) values.push_back(detail.m_Value);
    return values;
}

WireEntry ToWireEntry(const LobbyEntry& entry)
{
    return {entry.m_User,  entry.m_GlobalRank, entry.m_Score, entry.m_File, ToWireDetails(entry.m_Details),
            entry.m_PersonaName};
}

LobbyEntry FromWireEntry(const WireEntry& entry)
{
    return {entry.m_User, entry.m_GlobalRank, entry.m_Score, FromWireDetails(entry.m_Details), entry.m_File,
            entry.m_PersonaName};
}

std::vector<std::vector<std::uint8_t>> EncodeFileChunks(std::span<const std::uint8_t> bytes, std::uint32_t requestId)
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kMaxWireChunkBytes) {
        const std::size_t size = std::min(kMaxWireChunkBytes, bytes.size() - offset);
        FileChunkMessage chunk;
        chunk.m_Offset = static_cast<std::uint32_t>(offset);
        chunk.m_Bytes.assign(reinterpret_cast<const char*>(bytes.data() + offset), size);
        frames.push_back(EncodeLobbyMessage(chunk, requestId));
    }
    return frames;
}

bool FileChunkCollector::Add(const FileChunkMessage& chunk, std::string& fault)
{
    if (!m_FlgGood) {
        fault = "a chunk after a refused one";
        return false;
    }
    if (chunk.m_Offset != m_Bytes.size()) {
        fault = "a chunk at offset " + std::to_string(chunk.m_Offset) + " where " + std::to_string(m_Bytes.size()) +
                " was next";
    } else if (chunk.m_Bytes.size() > m_Limit - m_Bytes.size()) {
        fault = "a file above " + std::to_string(m_Limit) + " bytes";
        m_FlgOverLimit = true;
    } else {
        m_Bytes.insert(m_Bytes.end(), chunk.m_Bytes.begin(), chunk.m_Bytes.end());
        return true;
    }
    m_FlgGood = false;
    m_Bytes.clear();
    m_Bytes.shrink_to_fit();
    return false;
}

} // namespace middleware::client::lobby

#include "middleware/client/lobby/LobbyWireRecords.h"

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

} // namespace middleware::client::lobby

// The hostile lobby member of online_peer's "rooms" mode
// (OnlinePeerHostileMember.h). Its entries are addressed as a genuine
// member's are (its own id as the sender, the target as the receiver), so
// that they pass the checks of form and reach the judgement of who may
// send them.

#include "OnlinePeerHostileMember.h"

#include "OnlinePeer.h"
#include "OnlinePeerHostile.h"

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/transport/OskSocketInternal.h"
#include "app/onlinebase/OnlineWireBytes.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallbacks.h"

#include <array>
#include <vector>

using namespace application;
using middleware::client::ClientCallbacks;
using middleware::client::ClientNetworkingMessages;
using middleware::client::NetworkingIdentity;

namespace online_peer {

namespace {

using online_wire::WriteU16;
using online_wire::WriteU32;
using online_wire::WriteU64;

constexpr std::size_t kPayload = OnlineMessageHeader::kSize;
// The lobby chat body: the type again, the pair, the value.
constexpr std::size_t kPairFirstAt = 38;
constexpr std::size_t kPairSecondAt = 39;
constexpr std::size_t kValueAt = 40;
// A probe's lobby, index and time fields.
constexpr std::size_t kProbeLobbyAt = kPayload + 12;
constexpr std::size_t kProbeIndexAt = kPayload + 20;
constexpr std::size_t kProbeTimeAt = kPayload + 24;

constexpr std::uint8_t kProbe = 30;
constexpr std::uint8_t kRematchChoice = 38;
constexpr std::uint8_t kCloseMatch = 40;
constexpr std::uint8_t kEndGame = 41;
// The lobby service lets an account send 20 chat lines in a row, then one
// every 500 ms. One entry every 32 frames (at least 533 ms, frames never
// running faster than 60 a second) stays within that for good.
constexpr int kFramesPerEntry = 32;
constexpr int kProbesPerFrame = 1;
// A rematch choice outside -1 to 2.
constexpr std::int32_t kChoiceOutOfRange = 99;
constexpr std::size_t kHeaderlessBytes = 44;

} // namespace

class HostileMember::Detail {
public:
    Detail(middleware::client::Client& client, OnlineMatchingImpl& layer) : m_Client(client), m_Layer(layer) {}

    bool Command(const std::string& command, std::istringstream& words, const std::string& line)
    {
        if (command == "hostile") {
            Start(words, line);
        } else if (command == "hostile-end") {
            if (!m_FlgActive) {
                Say("error: no flood to end: " + line);
                return true;
            }
            m_FlgEnding = true;
            m_NextEntry = 0;
        } else {
            return false;
        }
        return true;
    }

    void EndOfFrame()
    {
        if (!m_FlgActive) return;
        SendProbes();
        if (m_FramesToNextEntry > 0) {
            --m_FramesToNextEntry;
            return;
        }
        SendEntry(m_Cycle[m_NextEntry]);
        m_FramesToNextEntry = kFramesPerEntry - 1;
        if (++m_NextEntry < m_Cycle.size()) return;
        m_NextEntry = 0;
        ++m_Cycles;
        if (!m_FlgEnding) {
            Say("hostile cycle " + std::to_string(m_Cycles));
            return;
        }
        m_FlgActive = false;
        Say("hostile sent cycles=" + std::to_string(m_Cycles) + " chats=" + std::to_string(m_Chats) +
            " probes=" + std::to_string(m_Probes) + " held=" + std::to_string(m_Held));
    }

private:
    void Start(std::istringstream& words, const std::string& line)
    {
        int first = 0;
        int second = 0;
        if (!(words >> first >> second) || first < 1 || second < 1 ||
            first > OnlineMatchingMemberTable::kSlotCount || second > OnlineMatchingMemberTable::kSlotCount) {
            Say("error: hostile needs two member numbers: " + line);
            return;
        }
        {
            ClientCallbacks::ScopedLock lock(m_Client.Callbacks());
            const OnlineMatchingMemberTable& members = m_Layer.MembersForTesting();
            m_Targets = {members.m_MemberIds[static_cast<std::size_t>(first - 1)],
                         members.m_MemberIds[static_cast<std::size_t>(second - 1)]};
            m_Own = m_Client.User().GetSteamID();
        }
        m_Lobby = m_Layer.GetLobbyId();
        if (m_Targets[0] == 0 || m_Targets[1] == 0) {
            Say("error: no such members: " + line);
            return;
        }
        BuildCycle(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
        m_FlgActive = true;
        m_FlgEnding = false;
        m_NextEntry = 0;
        m_FramesToNextEntry = 0;
        Say("hostile started");
    }

    // Each target's entries in turn: the rematch choices 2, 1, 0 and -1,
    // the end of a game, a choice out of range and a close of the pair;
    // then bytes without a header to the whole lobby.
    void BuildCycle(std::uint8_t first, std::uint8_t second)
    {
        m_Cycle.clear();
        const auto add = [&](std::uint8_t type, std::int32_t value) {
            for (const std::uint64_t target : m_Targets) {
                std::vector<std::uint8_t> bytes = HostileMessage(type, m_Own, target);
                WriteU16(bytes, kPayload, type);
                bytes[kPairFirstAt] = first;
                bytes[kPairSecondAt] = second;
                if (bytes.size() >= kValueAt + 4) WriteU32(bytes, kValueAt, static_cast<std::uint32_t>(value));
                m_Cycle.push_back(std::move(bytes));
            }
        };
        for (const std::int32_t choice : {2, 1, 0, -1}) add(kRematchChoice, choice);
        add(kEndGame, 0);
        add(kRematchChoice, kChoiceOutOfRange);
        add(kCloseMatch, 0);
        m_Cycle.emplace_back(kHeaderlessBytes, 0xEE);
    }

    void SendEntry(const std::vector<std::uint8_t>& entry)
    {
        if (m_Client.Matchmaking().SendLobbyChatMsg(m_Lobby, entry.data(), static_cast<std::int32_t>(entry.size()))) {
            ++m_Chats;
        } else {
            ++m_Held;
        }
    }

    // Probes as the partner's would come: addressed to the target, on the
    // channel of the rooms' sockets.
    void SendProbes()
    {
        for (const std::uint64_t target : m_Targets) {
            for (int i = 0; i < kProbesPerFrame; ++i) {
                std::vector<std::uint8_t> probe = HostileMessage(kProbe, m_Own, target);
                WriteU64(probe, kProbeLobbyAt, m_Lobby);
                WriteU16(probe, kProbeIndexAt, static_cast<std::uint16_t>(m_Probes % 10));
                WriteU32(probe, kProbeTimeAt, static_cast<std::uint32_t>(m_Probes));
                const int sent = m_Client.NetworkingMessages().SendMessageToUser(
                    NetworkingIdentity::FromSteamId(target), probe.data(), static_cast<std::uint32_t>(probe.size()),
                    osk_detail::kSendFlags, osk_detail::kChannel);
                if (sent == ClientNetworkingMessages::kResultOk) {
                    ++m_Probes;
                } else {
                    ++m_Held;
                }
            }
        }
    }

    middleware::client::Client& m_Client;
    OnlineMatchingImpl& m_Layer;
    std::array<std::uint64_t, 2> m_Targets{};
    std::uint64_t m_Own = 0;
    std::uint64_t m_Lobby = 0;
    // The lobby chat entries of one cycle, in their order.
    std::vector<std::vector<std::uint8_t>> m_Cycle;
    std::size_t m_NextEntry = 0;
    int m_FramesToNextEntry = 0;
    bool m_FlgActive = false;
    bool m_FlgEnding = false;
    int m_Cycles = 0;
    int m_Chats = 0;
    int m_Probes = 0;
    int m_Held = 0;
};

HostileMember::HostileMember(middleware::client::Client& client, OnlineMatchingImpl& layer)
    : m_Detail(std::make_unique<Detail>(client, layer))
{
}

HostileMember::~HostileMember() = default;

bool HostileMember::Command(const std::string& command, std::istringstream& words, const std::string& line)
{
    return m_Detail->Command(command, words, line);
}

void HostileMember::EndOfFrame() { m_Detail->EndOfFrame(); }

} // namespace online_peer

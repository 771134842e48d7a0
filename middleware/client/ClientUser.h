#pragma once

#include "middleware/client/ClientIdentity.h"

#include <atomic>
#include <cstdint>

namespace middleware::client {

class ClientMatchmaking;

// The signed-in user as the client sees it: the user id and the logged-on
// switch. The network thread reads both while the game thread or a
// transport's thread changes them, so both are atomics.
class ClientUser {
public:
    static constexpr std::uint32_t kUniversePublic = middleware::client::kUniversePublic;
    static constexpr std::uint32_t kAccountTypeIndividual = middleware::client::kAccountTypeIndividual;
    static constexpr std::uint32_t kInstanceDesktop = middleware::client::kInstanceDesktop;

    // The local user without a transport: one fixed individual account, so
    // that identifiers checked for their universe, type and instance bits
    // pass.
    static constexpr std::uint64_t kLocalSteamId = MakeUserId(1);

    bool BLoggedOn() const noexcept { return m_FlgLoggedOn.load(std::memory_order_acquire); }
    std::uint64_t GetSteamID() const noexcept { return m_SteamId.load(std::memory_order_acquire); }

    // Auth tickets, judged by the lobby service; the lobbies service keeps
    // them. GetAuthSessionTicket fills 64 random bytes at once and answers
    // the ticket's handle (0 when the buffer is too small); the target is
    // whom it is meant for (an invalid identity: anyone). BeginAuthSession
    // answers 0 for a length of 1..1024 and the verdict arrives as a
    // ValidateAuthTicketResponse_t.
    std::uint32_t GetAuthSessionTicket(void* ticket, std::int32_t maxLength, std::uint32_t* length,
                                       const NetworkingIdentity* target);
    void CancelAuthTicket(std::uint32_t handle);
    std::int32_t BeginAuthSession(const void* ticket, std::int32_t length, std::uint64_t steamId);
    void EndAuthSession(std::uint64_t steamId);

    // The service that keeps the tickets; set once by the client.
    void SetTicketService(ClientMatchmaking* service) noexcept { m_TicketService = service; }

    void SetLoggedOn(bool loggedOn) noexcept { m_FlgLoggedOn.store(loggedOn, std::memory_order_release); }
    void SetSteamId(std::uint64_t id) noexcept { m_SteamId.store(id, std::memory_order_release); }

private:
    std::atomic<bool> m_FlgLoggedOn{false};
    std::atomic<std::uint64_t> m_SteamId{kLocalSteamId};
    ClientMatchmaking* m_TicketService = nullptr;
};

static_assert(ClientUser::kLocalSteamId == 0x0110000100000001ull);

} // namespace middleware::client

#include "middleware/client/ClientUser.h"

#include "middleware/client/ClientMatchmaking.h"
#include "middleware/client/lobby/LobbyRecords.h"

namespace middleware::client {

std::uint32_t ClientUser::GetAuthSessionTicket(void* ticket, std::int32_t maxLength, std::uint32_t* length,
                                               const NetworkingIdentity* target)
{
    const std::uint64_t targetId = target && target->IsValid() ? target->m_SteamId : 0;
    if (!m_TicketService) {
        if (length) *length = 0;
        return 0;
    }
    return m_TicketService->GetAuthSessionTicket(ticket, maxLength, length, targetId);
}

void ClientUser::CancelAuthTicket(std::uint32_t handle)
{
    if (m_TicketService) m_TicketService->CancelAuthTicket(handle);
}

std::int32_t ClientUser::BeginAuthSession(const void* ticket, std::int32_t length, std::uint64_t steamId)
{
    if (!m_TicketService) return ClientMatchmaking::kBeginAuthInvalidTicket;
    return m_TicketService->BeginAuthSession(ticket, length, steamId);
}

void ClientUser::EndAuthSession(std::uint64_t steamId)
{
    if (m_TicketService) m_TicketService->EndAuthSession(steamId);
}

} // namespace middleware::client

#include "middleware/client/FixedPeerDirectory.h"

namespace middleware::client {

std::optional<PeerEndpoint> FixedPeerDirectory::Resolve(std::uint64_t id) const
{
    const auto found = m_Endpoints.find(id);
    if (found == m_Endpoints.end()) return {};
    return found->second;
}

bool FixedPeerDirectory::CheckHello(std::uint64_t claimedId, const PeerEndpoint& from) const
{
    const auto found = m_Endpoints.find(claimedId);
    return found != m_Endpoints.end() && found->second == from;
}

} // namespace middleware::client

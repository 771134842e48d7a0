#pragma once

#include "middleware/client/PeerDirectory.h"

#include <map>

namespace middleware::client {

// A fixed table of id -> endpoint. A hello passes only when it comes from the
// table's endpoint of the id it claims.
class FixedPeerDirectory final : public PeerDirectory {
public:
    void Add(std::uint64_t id, const PeerEndpoint& endpoint) { m_Endpoints[id] = endpoint; }

    std::optional<PeerEndpoint> Resolve(std::uint64_t id) const override;
    bool CheckHello(std::uint64_t claimedId, const PeerEndpoint& from) const override;

private:
    std::map<std::uint64_t, PeerEndpoint> m_Endpoints;
};

} // namespace middleware::client

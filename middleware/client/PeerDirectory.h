#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace middleware::client {

// An IPv4 address and UDP port, both in host byte order.
struct PeerEndpoint {
    std::uint32_t m_Address = 0;
    std::uint16_t m_Port = 0;

    std::string ToString() const;
    // Parses "a.b.c.d:port"; empty when the text is anything else.
    static std::optional<PeerEndpoint> Parse(const std::string& text);

    friend bool operator==(const PeerEndpoint&, const PeerEndpoint&) = default;
};

// Where the peers are: resolves an id to its endpoint and checks the id a
// peer claims in its hello against the endpoint the hello came from.
class PeerDirectory {
public:
    virtual ~PeerDirectory() = default;

    virtual std::optional<PeerEndpoint> Resolve(std::uint64_t id) const = 0;
    virtual bool CheckHello(std::uint64_t claimedId, const PeerEndpoint& from) const = 0;
};

} // namespace middleware::client

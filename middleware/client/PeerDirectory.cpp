#include "middleware/client/PeerDirectory.h"

#include <charconv>
#include <cstdio>

namespace middleware::client {

std::string PeerEndpoint::ToString() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (m_Address >> 24) & 0xFFu, (m_Address >> 16) & 0xFFu,
                  (m_Address >> 8) & 0xFFu, m_Address & 0xFFu, static_cast<unsigned>(m_Port));
    return text;
}

std::optional<PeerEndpoint> PeerEndpoint::Parse(const std::string& text)
{
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    PeerEndpoint endpoint;
    for (int part = 0; part < 4; ++part) {
        unsigned value = 0;
        const auto [next, error] = std::from_chars(cursor, end, value);
        if (error != std::errc{} || value > 255 || next == end || *next != (part < 3 ? '.' : ':')) return {};
        endpoint.m_Address = (endpoint.m_Address << 8) | value;
        cursor = next + 1;
    }
    unsigned port = 0;
    const auto [next, error] = std::from_chars(cursor, end, port);
    if (error != std::errc{} || next != end || port > 65535) return {};
    endpoint.m_Port = static_cast<std::uint16_t>(port);
    return endpoint;
}

} // namespace middleware::client

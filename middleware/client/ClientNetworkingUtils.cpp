#include "middleware/client/ClientNetworkingUtils.h"

#include <algorithm>
#include <string>

namespace middleware::client {

void ClientNetworkingUtils::ConvertPingLocationToString(const PingLocation& location, char* buffer, int size) const
{
    if (!buffer || size <= 0) return;
    const std::string text = location.ToString();
    const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
    text.copy(buffer, copied);
    buffer[copied] = '\0';
}

bool ClientNetworkingUtils::ParsePingLocationString(const char* text, PingLocation& location) const
{
    const std::optional<PingLocation> parsed = text ? PingLocation::Parse(text) : std::nullopt;
    location = parsed.value_or(PingLocation{});
    return parsed.has_value();
}

} // namespace middleware::client

#include "middleware/client/PeerHello.h"

#include "middleware/client/ClientFriends.h"

#include <cstring>

namespace middleware::client {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'N', 'P', 'H'};
constexpr std::size_t kOffsetVersion = 4;
constexpr std::size_t kOffsetKind = 5;
constexpr std::size_t kOffsetUserId = 6;
constexpr std::size_t kOffsetNameLength = 14;
static_assert(kOffsetNameLength + 1 == PeerHello::kHeaderBytes);

} // namespace

std::vector<std::uint8_t> PeerHello::Encode() const
{
    const std::string name = CutPersonaName(m_PersonaName);
    std::vector<std::uint8_t> bytes(kHeaderBytes + name.size());
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    bytes[kOffsetVersion] = kVersion;
    bytes[kOffsetKind] = static_cast<std::uint8_t>(m_Kind);
    for (int i = 0; i < 8; ++i) bytes[kOffsetUserId + i] = static_cast<std::uint8_t>(m_UserId >> (8 * i));
    bytes[kOffsetNameLength] = static_cast<std::uint8_t>(name.size());
    std::memcpy(bytes.data() + kHeaderBytes, name.data(), name.size());
    return bytes;
}

std::optional<PeerHello> PeerHello::Decode(std::span<const std::uint8_t> bytes, std::string& error)
{
    if (bytes.size() < kHeaderBytes) {
        error = "hello too short";
        return {};
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        error = "hello without its magic";
        return {};
    }
    if (bytes[kOffsetVersion] != kVersion) {
        error = "hello of version " + std::to_string(bytes[kOffsetVersion]);
        return {};
    }
    const std::uint8_t kind = bytes[kOffsetKind];
    if (kind != static_cast<std::uint8_t>(Kind::Hello) && kind != static_cast<std::uint8_t>(Kind::Answer)) {
        error = "hello of kind " + std::to_string(kind);
        return {};
    }
    const std::size_t nameLength = bytes[kOffsetNameLength];
    if (nameLength > kMaxPersonaNameBytes || bytes.size() != kHeaderBytes + nameLength) {
        error = "hello of the wrong length";
        return {};
    }
    PeerHello hello;
    hello.m_Kind = static_cast<Kind>(kind);
    for (int i = 0; i < 8; ++i) hello.m_UserId |= std::uint64_t{bytes[kOffsetUserId + i]} << (8 * i);
    hello.m_PersonaName = CutPersonaName(
        std::string(reinterpret_cast<const char*>(bytes.data() + kHeaderBytes), nameLength));
    return hello;
}

} // namespace middleware::client

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace middleware::client {

// The ENet transport's hello and its answer, on the transport's own channel:
//
//   offset size field
//        0    4 magic "TNPH"
//        4    1 version, 1
//        5    1 kind: 1 hello (opener), 2 answer (receiver)
//        6    8 the sender's user id, little-endian
//       14    1 persona name length n, at most 63
//       15    n persona name, UTF-8
//
// A message is exactly 15 + n bytes.
struct PeerHello {
    enum class Kind : std::uint8_t { Hello = 1, Answer = 2 };

    static constexpr std::size_t kHeaderBytes = 15;
    static constexpr std::uint8_t kVersion = 1;

    Kind m_Kind = Kind::Hello;
    std::uint64_t m_UserId = 0;
    std::string m_PersonaName;

    std::vector<std::uint8_t> Encode() const;
    // Empty, with the fault in `error`, unless the bytes are one well-formed
    // message.
    static std::optional<PeerHello> Decode(std::span<const std::uint8_t> bytes, std::string& error);
};

} // namespace middleware::client

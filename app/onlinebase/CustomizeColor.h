#pragma once

#include <array>
#include <cstdint>

namespace application {

// A custom colour set as the members of a room exchange it: 24 colour
// values and the alternative-colour flag. The owner's sets hold values 0 to
// 30; a set received from a peer may hold 31, which the battle caps.
struct CustomizeColor {
    static constexpr int kValueCount = 24;
    static constexpr std::uint32_t kMaxValue = 30;

    std::array<std::uint32_t, kValueCount> m_Values{};
    bool m_FlgAlternative = false;

    bool operator==(const CustomizeColor&) const = default;

    // The set with every value above kMaxValue lowered to it.
    CustomizeColor Capped() const noexcept;
};

// The packed set, 16 bytes. Value i takes bits 5i to 5i+4 of the bit string
// of bytes 0 to 14, least significant bit first (bit n is bit n % 8 of byte
// n / 8); only a value's low 5 bits are kept, so 32 packs as 0. Byte 15
// holds the flag in bit 7; its bits 0 to 6 are written set and never read.
inline constexpr std::size_t kPackedCustomizeColorSize = 16;
using PackedCustomizeColor = std::array<std::uint8_t, kPackedCustomizeColorSize>;

PackedCustomizeColor PackCustomizeColor(const CustomizeColor& color) noexcept;
CustomizeColor UnpackCustomizeColor(const PackedCustomizeColor& packed) noexcept;

} // namespace application

#include "app/onlinebase/CustomizeColor.h"

#include <algorithm>

namespace application {

namespace {

constexpr int kValueBits = 5;
constexpr std::uint32_t kValueMask = 0x1Fu;
constexpr std::size_t kFlagByte = 15;
constexpr std::uint8_t kFlagBit = 0x80u;
// Bits 0 to 6 of the flag byte as every packed set carries them.
constexpr std::uint8_t kFlagByteFill = 0x7Fu;

} // namespace

CustomizeColor CustomizeColor::Capped() const noexcept
{
    CustomizeColor capped = *this;
    for (std::uint32_t& value : capped.m_Values) value = std::min(value, kMaxValue);
    return capped;
}

PackedCustomizeColor PackCustomizeColor(const CustomizeColor& color) noexcept
{
    // The values go into an accumulator at their bit offset within the
    // current byte; a value that crosses into the next byte leaves its high
    // bits there once the finished byte is shifted out. The accumulator
    // moves on whenever a value ends at or beyond the byte's last bit, so a
    // byte starts empty.
    PackedCustomizeColor packed{};
    std::uint32_t accumulator = 0;
    for (int i = 0; i < CustomizeColor::kValueCount; ++i) {
        const int bit = i * kValueBits;
        const auto byte = static_cast<std::size_t>(bit / 8);
        const int shift = bit % 8;
        accumulator |= (color.m_Values[static_cast<std::size_t>(i)] & kValueMask) << shift;
        packed[byte] = static_cast<std::uint8_t>(accumulator);
        if (shift + kValueBits >= 8) {
            accumulator >>= 8;
            if (shift + kValueBits > 8) packed[byte + 1] = static_cast<std::uint8_t>(accumulator);
        }
    }
    packed[kFlagByte] = static_cast<std::uint8_t>(kFlagByteFill | (color.m_FlgAlternative ? kFlagBit : 0u));
    return packed;
}

CustomizeColor UnpackCustomizeColor(const PackedCustomizeColor& packed) noexcept
{
    CustomizeColor color;
    for (int i = 0; i < CustomizeColor::kValueCount; ++i) {
        const int bit = i * kValueBits;
        const auto byte = static_cast<std::size_t>(bit / 8);
        std::uint32_t window = packed[byte];
        // Bit 2 of the offset set: the value starts at bit 4 or later and
        // reaches into the next byte (the last value ends in byte 14).
        if ((bit & 4) != 0) window |= static_cast<std::uint32_t>(packed[byte + 1]) << 8;
        color.m_Values[static_cast<std::size_t>(i)] = (window >> (bit % 8)) & kValueMask;
    }
    color.m_FlgAlternative = (packed[kFlagByte] & kFlagBit) != 0;
    return color;
}

} // namespace application

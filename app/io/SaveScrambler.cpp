/*
 * Masks and unmasks save buffers in place by XOR with a repeating key, and tells from a buffer's
 * first bytes which of the two mask forms it carries. Detection unmasks single bytes on the fly
 * and leaves the buffer alone, so Unscramble has to detect before it applies the mask.
 */
#include "app/io/SaveScrambler.h"

namespace application {

namespace {

// Whether the first prefix.size() bytes, unmasked with form, read prefix.
bool StartsWithUnmasked(const SaveScrambler& scrambler, SaveScrambler::Form form,
                        std::span<const std::uint8_t> bytes, std::string_view prefix) noexcept
{
    if (bytes.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto plain = static_cast<std::uint8_t>(bytes[i] ^ scrambler.GetMask(form, static_cast<std::uint32_t>(i)));
        if (plain != static_cast<std::uint8_t>(prefix[i])) return false;
    }
    return true;
}

} // namespace

const SaveScrambler& SaveScrambler::GetProgramScrambler()
{
    static const SaveScrambler scrambler(kProgramKey);
    return scrambler;
}

SaveScrambler::SaveScrambler(const char (&key)[kKeyLength + 1]) noexcept
{
    for (std::size_t i = 0; i < kKeyLength; ++i) m_Key[i] = static_cast<std::int8_t>(key[i]);
}

std::uint8_t SaveScrambler::GetMask(Form form, std::uint32_t index) const noexcept
{
    // A signed 64-bit value keeps the sum with the unsigned index from wrapping when the key
    // character is negative. Key byte 200 is held as -56 and gives 199 at index 0; key byte 100 at
    // index 200 gives 300 mod 255 = 45.
    const std::int64_t k = m_Key[index % kKeyLength];
    if (form == Form::kLegacy) return static_cast<std::uint8_t>(k);
    // A mathematical remainder in 0..254, also for key characters above 127.
    const std::int64_t remainder = ((k + index) % 255 + 255) % 255;
    return static_cast<std::uint8_t>(remainder);
}

void SaveScrambler::Apply(Form form, std::span<std::uint8_t> bytes) const noexcept
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] ^= GetMask(form, static_cast<std::uint32_t>(i));
    }
}

SaveScrambler::Form SaveScrambler::DetectNamedForm(std::span<const std::uint8_t> bytes) const noexcept
{
    // The prefixes differ in length, so a two-byte buffer can still match the last one.
    const bool legacy = StartsWithUnmasked(*this, Form::kLegacy, bytes, "AMBI") ||
                        StartsWithUnmasked(*this, Form::kLegacy, bytes, "Crea") ||
                        StartsWithUnmasked(*this, Form::kLegacy, bytes, "bg");
    return legacy ? Form::kLegacy : Form::kCurrent;
}

SaveScrambler::Form SaveScrambler::DetectUnnamedForm(std::span<const std::uint8_t> bytes) const noexcept
{
    const std::string_view tag(reinterpret_cast<const char*>(kTag.data()), kTag.size());
    return StartsWithUnmasked(*this, Form::kCurrent, bytes, tag) ? Form::kCurrent : Form::kLegacy;
}

SaveScrambler::Form SaveScrambler::Unscramble(std::span<std::uint8_t> bytes, std::string_view name) const noexcept
{
    // The fallbacks are opposite: an empty buffer counts as current with a name and as legacy
    // without one.
    const Form form = name.empty() ? DetectUnnamedForm(bytes) : DetectNamedForm(bytes);
    Apply(form, bytes);
    return form;
}

} // namespace application

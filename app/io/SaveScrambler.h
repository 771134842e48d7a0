#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace application {

// The XOR scrambling of every buffer the program keeps in remote storage:
// profile, progress, replays and the controller settings. Two forms exist:
//   current: byte i ^= (k + i) mod 255   (255, not 256)
//   legacy:  byte i ^= k
// where k is key character i mod 8, taken as a signed 8-bit value. Each form
// is its own inverse. Writes always use the current form; a load decides the
// form from the buffer's first bytes (see Unscramble).
class SaveScrambler {
public:
    enum class Form { kCurrent, kLegacy };

    static constexpr std::size_t kKeyLength = 8;

    // The program's key. Files written with one key cannot be read with
    // another: never change it.
    static constexpr const char kProgramKey[kKeyLength + 1] = "tRn8Qz4K";

    // The four bytes that unnamed buffers (controller settings, uploaded
    // replays) carry in front of their contents, scrambled with them.
    static constexpr std::array<std::uint8_t, 4> kTag = {'e', 'n', 'c', '2'};

    // The scrambler with the program's key.
    static const SaveScrambler& GetProgramScrambler();

    // A key of exactly eight characters (a string literal of length 8).
    explicit SaveScrambler(const char (&key)[kKeyLength + 1]) noexcept;

    std::uint8_t GetMask(Form form, std::uint32_t index) const noexcept;

    // XORs every byte with its mask of the form; empty spans stay unchanged.
    void Apply(Form form, std::span<std::uint8_t> bytes) const noexcept;

    // The form of a loaded buffer that has a file name (profile, progress,
    // replay slots): legacy when its first bytes, unmasked with the legacy
    // mask, start an old first record name ("AMBI", "Crea" or "bg"); else
    // current. Only the bytes present are tested.
    Form DetectNamedForm(std::span<const std::uint8_t> bytes) const noexcept;

    // The form of a loaded buffer without a file name: current when its
    // first four bytes unmask to the tag with the current mask; else legacy
    // (a buffer shorter than the tag among them).
    Form DetectUnnamedForm(std::span<const std::uint8_t> bytes) const noexcept;

    // Saving: the current form.
    void Scramble(std::span<std::uint8_t> bytes) const noexcept { Apply(Form::kCurrent, bytes); }

    // Loading: detects the form (by the named rule when name is not empty,
    // else by the unnamed rule), unscrambles in place and answers the form.
    Form Unscramble(std::span<std::uint8_t> bytes, std::string_view name) const noexcept;

private:
    std::array<std::int8_t, kKeyLength> m_Key;
};

} // namespace application

#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace application::online_wire {

// Little-endian fields of the online layers' wire records and buffers. The
// callers check the record's length once before the first field, so these
// do not.

// A field of sizeof(T) bytes; a signed T takes the bits as they are.
template <std::integral T>
T ReadAt(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return static_cast<T>(value);
}

template <std::integral T>
void WriteAt(std::span<std::uint8_t> bytes, std::size_t offset, T value) noexcept
{
    const auto word = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

inline std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    return ReadAt<std::uint16_t>(bytes, offset);
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    return ReadAt<std::uint32_t>(bytes, offset);
}

inline std::uint64_t ReadU64(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    return ReadAt<std::uint64_t>(bytes, offset);
}

inline void WriteU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) noexcept
{
    WriteAt(bytes, offset, value);
}

inline void WriteU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) noexcept
{
    WriteAt(bytes, offset, value);
}

inline void WriteU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) noexcept
{
    WriteAt(bytes, offset, value);
}

} // namespace application::online_wire

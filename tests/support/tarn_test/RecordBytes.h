#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tarn_test {

using Bytes = std::vector<std::uint8_t>;

// One 24-byte name/value record: the name's bytes (at most 20, no terminator
// added when the name fills them), then the value little-endian.
inline Bytes Record(std::string_view name, std::int32_t value)
{
    Bytes record(24, 0);
    std::memcpy(record.data(), name.data(), std::min<std::size_t>(name.size(), 20));
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) record[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    return record;
}

inline Bytes EndRecord() { return Record("TERM", 255); }

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace tarn_test

#pragma once

#include <cstdint>

namespace middleware::uikit {

// Where math.random of movie scripts draws from. The program installs its
// own (KitRandomSource), so that movies never draw from the battle's
// generators. Game thread only.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual std::uint32_t NextRandom() = 0;
};

} // namespace middleware::uikit

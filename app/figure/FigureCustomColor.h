#pragma once

#include <cstdint>

#include "app/onlinebase/OnlineMatching.h"

namespace application::figure_detail {

// Customize set `set` (0 to 4) of a character as side `side` shows it: the
// peer's colours while a match is spectated; the online layer's packed
// table when the side plays on the online input ports (-2, -3); else the
// owner's own record (an empty set when it has none).
CustomizeColor ReadCustomizeSet(std::int32_t side, std::int32_t character, std::int32_t set);

} // namespace application::figure_detail

#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace application::osk_detail {

// Whether a socket's or an interface's state is one of `states`: the socket
// layer and the online device allow most steps only from a few states.
inline bool IsOneOf(std::int32_t state, std::initializer_list<std::int32_t> states)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

} // namespace application::osk_detail

#pragma once

#include "app/online/transport/OskMatchImpl.h"

namespace application {

// A stack keeps its match contexts and the ping rounds' timer by value.
using OskMatchContext = OskMatchImpl;

} // namespace application

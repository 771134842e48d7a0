#pragma once

#include "middleware/uikit/UrlBuilder.h"

namespace application {

// The program's URL builder: the kit's own rule, names taken relative to
// the folder of the movie that names them.
class GFX_URLBuilder final : public middleware::uikit::UrlBuilder {};

} // namespace application

#pragma once

#include "middleware/uikit/MovieView.h"

namespace application {

// A running instance of a movie of the UI kit.
using GFxMovieView = middleware::uikit::MovieView;

} // namespace application

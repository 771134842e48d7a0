#pragma once

namespace application {

// The scene nodes that play Flash movies. They come with the UI kit; until
// then there are no live movie nodes.
class GfxNode {
public:
    // Any live movie node reports its movie terminated.
    static bool IsAnyMovieTerminated() noexcept { return false; }
};

} // namespace application

#pragma once

#include "app/input/InputReader.h"

namespace application {

// Where the main script library finds the menu-style input reader of each
// battle side, the one that test-mode input is read from: the player port's
// readers, unless a test installs others. Game thread only.
class SideInputReaders {
public:
    virtual ~SideInputReaders() = default;

    // The reader of side & 1.
    virtual const InputReader& GetSideReader(int side) = 0;

    // The installed readers, or the player port's.
    static SideInputReaders& GetInstance();
    // Installs readers (the caller keeps them alive); null restores the
    // port's.
    static void Install(SideInputReaders* readers) noexcept;
};

} // namespace application

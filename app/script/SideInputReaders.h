#pragma once

#include "app/input/InputReader.h"

namespace application {

// Where the main script library finds the menu-style input reader of each
// battle side, the one that test-mode input is read from. The player port
// owns these readers; until it installs itself, a stand-in keeps two readers
// of its own that behave like the port's: bound once to user slots 0 and 1
// of the coin indicator, as soon as it has users, and updated every input
// frame. Game thread only.
class SideInputReaders {
public:
    virtual ~SideInputReaders() = default;

    // The reader of side & 1.
    virtual const InputReader& GetSideReader(int side) = 0;

    // The installed readers, or the stand-in (built on first use).
    static SideInputReaders& GetInstance();
    // Installs readers (the caller keeps them alive); null restores the
    // stand-in.
    static void Install(SideInputReaders* readers) noexcept;
};

} // namespace application

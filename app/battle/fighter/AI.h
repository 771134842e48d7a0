#pragma once

#include <cstdint>

#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application {

// A computer player as a fighter's controller sees it: once per frame the
// controller calls PopInput and then reads GetInput, and uses that word as
// it would use a human player's input of the frame, so commands are
// recognised, recorded and replayed alike for both. Game thread only.
//
// The word is an operation word: bits 0-7 one lever direction (0x01
// forward, 0x02 up-forward, 0x04 up, 0x08 up-back, 0x10 back, 0x20
// down-back, 0x40 down, 0x80 down-forward; 0 neutral) as seen on the screen,
// bits 8-15 a copy of the direction byte, bits 16-20 the attack buttons.
class AI : public halde::HdRefCountable<AI, int>, public halde::SmallObject {
public:
    // Advances one frame: takes the next queued word.
    virtual void PopInput() = 0;
    // The word taken by the last PopInput.
    virtual std::uint32_t GetInput() const = 0;
};

} // namespace application

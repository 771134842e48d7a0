#pragma once

#include "halde/HdRefCountable.h"

namespace application {

// A movie definition of the UI kit: what one ".gfx" file describes, shared by
// every view of it. The kit derives its definitions from this.
class GFxMovieDef : public halde::HdRefCountable<GFxMovieDef, halde::HdAtomicInt> {
public:
    ~GFxMovieDef() override = default;
};

} // namespace application

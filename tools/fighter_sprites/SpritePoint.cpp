#include "tools/fighter_sprites/SpritePoint.h"

namespace application {

SpritePoint GetDirection(double turns)
{
    // Quarter turns to the nearest whole, and what is left: at most an eighth
    // of a turn, where the series below converge far below double precision.
    const double quarters = turns * 4.0;
    const double whole = std::floor(quarters + 0.5);
    const double x = (quarters - whole) * 1.5707963267948966;
    const double xx = x * x;
    double sine = 0.0;
    double cosine = 0.0;
    double term = x;
    for (int n = 1; n <= 17; n += 2) {
        sine += term;
        term = -term * xx / ((n + 1) * (n + 2));
    }
    term = 1.0;
    for (int n = 0; n <= 16; n += 2) {
        cosine += term;
        term = -term * xx / ((n + 1) * (n + 2));
    }
    const long quadrant = static_cast<long>(whole) & 3;
    switch (quadrant) {
    case 0: return {cosine, sine};
    case 1: return {-sine, cosine};
    case 2: return {-cosine, -sine};
    default: return {sine, -cosine};
    }
}

} // namespace application

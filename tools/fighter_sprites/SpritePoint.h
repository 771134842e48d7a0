#pragma once

#include <cmath>

namespace application {

// A point or a vector of a sprite drawing, in pixels, y up.
//
// The drawing uses only +, -, *, / and sqrt (all correctly rounded), and the
// build keeps the compiler from fusing them, so every machine draws the same
// pixels and the packed containers come out byte for byte the same.
struct SpritePoint {
    double m_X = 0.0;
    double m_Y = 0.0;

    friend SpritePoint operator+(SpritePoint a, SpritePoint b) { return {a.m_X + b.m_X, a.m_Y + b.m_Y}; }
    friend SpritePoint operator-(SpritePoint a, SpritePoint b) { return {a.m_X - b.m_X, a.m_Y - b.m_Y}; }
    friend SpritePoint operator*(SpritePoint a, double s) { return {a.m_X * s, a.m_Y * s}; }

    double Dot(SpritePoint other) const { return m_X * other.m_X + m_Y * other.m_Y; }
    double GetLength() const { return std::sqrt(Dot(*this)); }
    // The unit vector in this direction; (1, 0) for the zero vector.
    SpritePoint Normalised() const
    {
        const double length = GetLength();
        return length > 0.0 ? SpritePoint{m_X / length, m_Y / length} : SpritePoint{1.0, 0.0};
    }
    // Turned a quarter counter-clockwise (x right, y up).
    SpritePoint TurnedLeft() const { return {-m_Y, m_X}; }
    // This vector expressed in the frame whose x axis is `axis` (a unit vector).
    SpritePoint RotatedBy(SpritePoint axis) const
    {
        return {m_X * axis.m_X - m_Y * axis.m_Y, m_X * axis.m_Y + m_Y * axis.m_X};
    }
};

inline SpritePoint Lerp(SpritePoint a, SpritePoint b, double t) { return a + (b - a) * t; }

// The unit vector `turns` of a full turn counter-clockwise from +x, from a
// polynomial of our own rather than the C library, whose last bits may differ
// between versions.
SpritePoint GetDirection(double turns);

} // namespace application

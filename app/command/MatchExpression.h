#pragma once

#include <cstdint>

namespace application {

class AvatarOpHistory;

namespace command_table_detail {

// The bit groups of the input word that the conditions of a stroke name.
class CommandPatternConstants {
public:
    static constexpr std::uint32_t kDirectionBits = 0xFF;
    static constexpr std::uint32_t kWordDirectionBits = 0xFFFF; // both direction bytes
    static constexpr std::uint32_t kButtonBits = 0x1F0000;
    // An any-condition with one of these bits (the four diagonals and six
    // of the screen bits) is played back by its kStraightBits only: the
    // directions 6, 8, 4, 2 and the screen bits 0x400 and 0x4000, so "d"
    // plays as down. The AI scripts are written against these exact masks.
    static constexpr std::uint32_t kPlaybackDiagonalBits = 0xBBAA;
    static constexpr std::uint32_t kStraightBits = 0x4455;
    // The diagonals of both bytes: an all-group that plays one keeps only
    // its diagonals and buttons.
    static constexpr std::uint32_t kDiagonalBits = 0xAAAA;

    // Frames from here on read as empty words, so a condition answers the
    // same at every one of them.
    static constexpr std::uint32_t kFrameBeyondHistory = 4096;

protected:
    ~CommandPatternConstants() = default;
};

// How a condition looks at its bits.
enum class InputTestKind {
    kPress,
    kReleased,
    kNotHeld,
    kHeld,
};

// A tree of input conditions: one step of a stroke. Immutable once parsed.
class MatchExpression : public CommandPatternConstants {
public:
    virtual ~MatchExpression() = default;

    // The condition holds at that frame (frames count back from the newest;
    // mirror reads the stroke's directions for a fighter facing left).
    virtual bool Test(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const = 0;
    // The buttons of a button-press condition are held at that frame.
    virtual bool TestHeldButtons(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const = 0;
    virtual bool IsHoldStep() const = 0;       // "^": holds through its window
    virtual bool IsWeakRapidStep() const = 0;  // "/"
    virtual bool IsStrongRapidStep() const = 0; // "%"
    virtual bool IsButtonPress() const = 0;
    // One representative input word, which the AI plays back.
    virtual std::uint32_t GetInputMask() const = 0;
};

// The input test under every simple condition: the bits of mask at frame
// (all of them or any one, by the kind) against the words of frames
// frame .. frame + 3. Frames from 4096 on are empty.
bool TestInput(const AvatarOpHistory& history, bool mirror, std::uint32_t frame, std::uint32_t mask,
               InputTestKind kind, bool all);

} // namespace command_table_detail
} // namespace application

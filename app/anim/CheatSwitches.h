#pragma once

#include <cstdint>

namespace application {

// The process-wide record of debug and training switches: set through the
// main script library's cheat functions, read every frame by the fighters,
// the AI, the collision engine, the battle profile and the script host's
// status text. Every switch is clear at construction except the pause
// indication. Game thread only.
class CheatSwitches {
public:
    // First flag byte.
    static constexpr std::uint8_t kAvatarInfo = 0x01;
    static constexpr std::uint8_t kUndead = 0x04;
    static constexpr std::uint8_t kCollisionView = 0x08;
    static constexpr std::uint8_t kReticle = 0x10;
    static constexpr std::uint8_t kMaxHD = 0x20;
    static constexpr std::uint8_t kMaxSkill = 0x40;
    static constexpr std::uint8_t kStopRoundTime = 0x80;
    // Second flag byte.
    static constexpr std::uint8_t kMemoryInfoView = 0x01;
    static constexpr std::uint8_t kAudienceMute = 0x02;
    static constexpr std::uint8_t kBGMMute = 0x04;
    static constexpr std::uint8_t kSEMute = 0x08;
    static constexpr std::uint8_t kVoiceMute = 0x10;
    static constexpr std::uint8_t kAIInfo = 0x20;
    static constexpr std::uint8_t kMaxAI = 0x40;
    static constexpr std::uint8_t kSafeArea = 0x80;
    // Third flag byte. Bit 0x04 and the hidden-character unlocks (0x10 to
    // 0x80 here, 0x01 of the fourth byte) are read but never set.
    static constexpr std::uint8_t kPauseIndicate = 0x01;
    static constexpr std::uint8_t kDrawSwitch = 0x04;
    static constexpr std::uint8_t kHiddenCharacter1 = 0x10;
    static constexpr std::uint8_t kHiddenCharacter2 = 0x20;
    static constexpr std::uint8_t kHiddenCharacter3 = 0x40;
    static constexpr std::uint8_t kHiddenCharacter4 = 0x80;
    // Fourth flag byte.
    static constexpr std::uint8_t kHiddenCharacter5 = 0x01;

    static CheatSwitches& GetInstance();

    bool IsAvatarInfo() const noexcept { return (m_Flags1 & kAvatarInfo) != 0; }

    // Sets or clears the given bits of one flag byte.
    static void SetBits(std::uint8_t& flags, std::uint8_t bits, bool on) noexcept
    {
        flags = static_cast<std::uint8_t>(on ? (flags | bits) : (flags & ~bits));
    }

    std::uint8_t m_Flags1 = 0;
    std::uint8_t m_Flags2 = 0;
    std::uint8_t m_Flags3 = kPauseIndicate;
    std::uint8_t m_Flags4 = 0;
};

} // namespace application

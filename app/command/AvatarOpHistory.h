#pragma once

#include <array>
#include <cstdint>
#include "halde/HdArchivePlain.h"

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application {

// A fighter's input history: the input word (CommandInputWord.h) of each of
// the last 4096 frames in a ring. Frame k is the word k frames back, 0 the
// newest; frames from 4096 on read as empty words. Written once a frame by
// the player controller, read by the command search; game thread only.
class AvatarOpHistory final : public halde::SmallObject,
                              public halde::HdRefCountable<AvatarOpHistory, halde::HdAtomicInt> {
public:
    static constexpr std::uint32_t kLength = 4096;
    static constexpr std::uint32_t kIndexMask = kLength - 1;

    // Makes the word the newest frame; the oldest one falls out.
    void Push(std::uint32_t word) noexcept
    {
        m_RingBegin = (m_RingBegin - 1) & kIndexMask;
        m_RingBuffer[m_RingBegin] = word;
    }

    // Every word and the ring position become 0.
    void Clear() noexcept;

    std::uint32_t GetWord(std::uint32_t frame) const noexcept
    {
        return frame < kLength ? m_RingBuffer[(m_RingBegin + frame) & kIndexMask] : 0;
    }

    // The number of frames k in 1 .. n-1 whose direction byte differs from
    // that of frame k-1 (0 for n <= 1).
    int CountChanges(int n) const noexcept;

    // The stored state as a battle snapshot keeps it.
    const std::array<std::uint32_t, kLength>& GetRingBuffer() const noexcept { return m_RingBuffer; }
    std::uint32_t GetRingBegin() const noexcept { return m_RingBegin; }
    // "m_RingBuffer" (Boost's fixed-array form of the 4096 words: a stored
    // count above 4096 fails the load, a smaller one fills the ring from its
    // start) and "m_RingBegin"; defined with the player port's snapshot form.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

private:
    std::array<std::uint32_t, kLength> m_RingBuffer{};
    std::uint32_t m_RingBegin = 0; // index of the newest word
};

} // namespace application

HD_ARCHIVE_PLAIN(application::AvatarOpHistory)

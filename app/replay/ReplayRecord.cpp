#include "app/replay/ReplayRecord.h"

#include <algorithm>

namespace application {

int ReplayRecord::GetKeyIndex(int round, int side, int frame) noexcept
{
    if (round < 0 || round >= kRoundCount || side < 0 || side >= kSideCount || frame < 0 ||
        frame >= kFramesPerSide) {
        return -1;
    }
    return round * kRoundStride + side * kFramesPerSide + frame;
}

bool ReplayRecord::ReadKeyOperation(int round, int side, int frame, KeyOperation& operation) const noexcept
{
    const int index = GetKeyIndex(round, side, frame);
    if (index < 0) return false;
    operation = m_KeyArea[static_cast<std::size_t>(index)];
    return true;
}

bool ReplayRecord::WriteKeyOperation(int round, int side, int frame, const KeyOperation& operation) noexcept
{
    const int index = GetKeyIndex(round, side, frame);
    if (index < 0) return false;
    m_KeyArea[static_cast<std::size_t>(index)] = operation;
    return true;
}

bool ReplayRecord::ClearRoundKeys(int round) noexcept
{
    const int first = GetKeyIndex(round, 0, 0);
    if (first < 0) return false;
    const auto begin = m_KeyArea.begin() + first;
    std::fill(begin, begin + kSideCount * kFramesPerSide, KeyOperation{});
    return true;
}

} // namespace application

#pragma once

#include <cstdint>

namespace application {

class AvatarOpHistory;
class CommandStroke;

namespace command_table_detail {

// Whether the stroke was entered with its newest step exactly at frame start
// and its earlier steps back in time within start + span frames (frames
// count back from the newest). Rapid-fire steps use the process-wide rates.
bool MatchSequence(const CommandStroke& stroke, const AvatarOpHistory& history, bool mirror, std::uint32_t start,
                   std::uint32_t span);

} // namespace command_table_detail
} // namespace application

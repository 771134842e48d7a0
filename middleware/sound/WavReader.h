#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "middleware/sound/SoundMedia.h"

namespace middleware::sound {

// Decodes a RIFF WAVE file held in memory: integer PCM of 8 bits (unsigned)
// or 16 bits (signed), or 32-bit IEEE float; mono or stereo; 8000 to
// 192000 Hz; at least one and at most kMaxMediaFrames frames. Every chunk
// size is checked against the bytes given. On failure media is unchanged and
// error says why.
bool ReadWav(std::span<const std::uint8_t> bytes, SoundMedia& media, std::string& error);

} // namespace middleware::sound

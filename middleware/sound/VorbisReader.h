#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "middleware/sound/SoundMedia.h"

namespace middleware::sound {

// Decodes an Ogg Vorbis file held in memory with libvorbisfile: mono or
// stereo, 8000 to 192000 Hz, at least one and at most kMaxMediaFrames frames
// (checked while decoding, so a stream that lies about its length cannot
// make it allocate more). A chained stream must keep its first section's
// format. On failure media is unchanged and error says why.
bool ReadVorbis(std::span<const std::uint8_t> bytes, SoundMedia& media, std::string& error);

} // namespace middleware::sound

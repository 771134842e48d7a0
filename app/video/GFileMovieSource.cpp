/*
 * Lets the movie decoder read and seek in an open GFile.
 */
#include "app/video/GFileMovieSource.h"

#include <algorithm>
#include <limits>

namespace application {

std::int64_t GFileMovieSource::Read(std::uint8_t* buffer, std::int64_t count)
{
    // GFile counts in 32 bits, so 5000000000 is cut to 2147483647 and -1 to 0.
    const auto chunk = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
    return m_File->Read(buffer, chunk);
}

bool GFileMovieSource::Seek(std::int64_t offset)
{
    return m_File->LSeek(offset, GFile::kSeekFromStart) == offset;
}

} // namespace application

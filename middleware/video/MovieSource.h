#pragma once

#include <cstdint>

namespace middleware::video {

// The bytes of one movie file, as the program's confined file access hands
// them over: the decoder reads through this and never opens a path or a
// URL itself. Used by one thread at a time.
class MovieSource {
public:
    virtual ~MovieSource() = default;

    // Reads up to count bytes into buffer: the count read, 0 at the end of
    // the file, -1 on a read error.
    virtual std::int64_t Read(std::uint8_t* buffer, std::int64_t count) = 0;
    // Moves to offset bytes from the start; false when it cannot.
    virtual bool Seek(std::int64_t offset) = 0;
    // The file's length in bytes, or -1 when unknown.
    virtual std::int64_t GetSize() const = 0;
};

} // namespace middleware::video

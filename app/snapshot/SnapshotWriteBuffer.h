#pragma once

#include <cstddef>
#include <streambuf>
#include <vector>

namespace application {

// The stream buffer a snapshot archive writes into: one block of memory kept
// from save to save, so that a save neither builds a stream nor regrows a
// string. It only grows (to the largest archive written so far). Game
// thread only.
class SnapshotWriteBuffer final : public std::streambuf {
public:
    // Room for a battle in mid-round with its projectiles.
    static constexpr std::size_t kInitialSize = 64 * 1024;

    SnapshotWriteBuffer();

    // Starts a new archive at the front of the buffer.
    void Rewind() noexcept;

    const char* GetData() const noexcept { return pbase(); }
    std::size_t GetSize() const noexcept { return static_cast<std::size_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void Grow(std::size_t atLeast);

    std::vector<char> m_Storage;
};

} // namespace application

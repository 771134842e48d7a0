#include "app/io/GFileAkStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace application {

GFileAkStream::GFileAkStream(std::string path, std::uint8_t priority) : m_Path(std::move(path)), m_Priority(priority) {}

GFileAkStream::~GFileAkStream() { Close(); }

bool GFileAkStream::OpenForReading()
{
    // Non-blocking, so that opening a pipe cannot stall; regular files are
    // not affected by the flag.
    const int descriptor = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (descriptor >= 0) ::close(descriptor);
        m_Length = 0;
        m_ErrorCode = kErrorFileNotFound;
        return false;
    }
    m_Handle = ::fdopen(descriptor, "rb");
    if (!m_Handle) {
        ::close(descriptor);
        m_ErrorCode = kErrorFileNotFound;
        return false;
    }
    // The length is measured once, here; the last known position stays at
    // the end until the next Tell or seek.
    ::fseeko(m_Handle, 0, SEEK_END);
    m_Length = ::ftello(m_Handle);
    if (m_Length < 0) m_Length = 0;
    m_Position = m_Length;
    ::fseeko(m_Handle, 0, SEEK_SET);
    return true;
}

std::int32_t GFileAkStream::Tell() { return static_cast<std::int32_t>(LTell()); }

std::int64_t GFileAkStream::LTell()
{
    if (!m_Handle) return -1;
    m_Position = ::ftello(m_Handle);
    return m_Position;
}

std::int32_t GFileAkStream::Write(const std::uint8_t*, std::int32_t)
{
    m_ErrorCode = kErrorAccessDenied;
    return -1;
}

std::int32_t GFileAkStream::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (!m_Handle) return -1;
    if (count <= 0) return 0;
    return static_cast<std::int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), m_Handle));
}

std::int32_t GFileAkStream::SkipBytes(std::int32_t count)
{
    if (!m_Handle) return -1;
    const std::int64_t before = ::ftello(m_Handle);
    ::fseeko(m_Handle, count, SEEK_CUR);
    m_Position = ::ftello(m_Handle);
    return static_cast<std::int32_t>(m_Position - before);
}

std::int64_t GFileAkStream::LSeek(std::int64_t offset, int origin)
{
    if (!m_Handle) return 0;
    // The whole 64-bit offset is used: cutting it to 32 bits would land a
    // seek past 2 GiB somewhere else without a word.
    switch (origin) {
    case kSeekFromStart: ::fseeko(m_Handle, static_cast<off_t>(offset), SEEK_SET); break;
    case kSeekFromCurrent: ::fseeko(m_Handle, static_cast<off_t>(offset), SEEK_CUR); break;
    case kSeekFromEnd: ::fseeko(m_Handle, static_cast<off_t>(offset), SEEK_END); break;
    default: break;
    }
    m_Position = ::ftello(m_Handle);
    return 0;
}

bool GFileAkStream::Close()
{
    if (m_Handle) {
        std::fclose(m_Handle);
        m_Handle = nullptr;
    }
    return true;
}

} // namespace application

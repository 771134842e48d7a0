/*
 * Checks relative paths purely as text and loads regular files whole into memory. The path check
 * never touches the file system, so it does not resolve symbolic links. The reader opens the path
 * it is given and does not apply the check itself, so a caller has to check a name taken from data
 * before joining it to a folder.
 */
#include "middleware/sound/SoundPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace middleware::sound {

namespace {

// Closes the descriptor on each return path of the reader; a negative value means the open failed.
struct FileDescriptor {
    int m_Fd;
    ~FileDescriptor()
    {
        if (m_Fd >= 0) ::close(m_Fd);
    }
};

} // namespace

bool IsConfinedRelativePath(std::string_view path)
{
    if (path.empty() || path.size() > kMaxRelativePathLength) return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') return false;
    }
    std::size_t start = 0;
    // The bound includes path.size() so that a trailing slash is caught: for "a/" the second pass
    // starts at 2 and finds an empty component.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

FileReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    // Opened without blocking, so that opening a pipe with no writer
    // returns at once; the type is checked before anything is read.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int fd = file.m_Fd;
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::kNotFound : FileReadStatus::kReadError;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return FileReadStatus::kReadError;
    if (!S_ISREG(info.st_mode)) return FileReadStatus::kNotRegularFile;
    if (info.st_size < 0) return FileReadStatus::kReadError;
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return FileReadStatus::kTooLarge;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t read = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (read < 0 && errno == EINTR) continue;
        // A result of 0 here means the file became shorter after fstat, so the partial bytes are
        // dropped.
        if (read <= 0) {
            bytes.clear();
            return FileReadStatus::kReadError;
        }
        done += static_cast<std::size_t>(read);
    }
    return FileReadStatus::kOk;
}

} // namespace middleware::sound

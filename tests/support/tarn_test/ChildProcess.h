#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace tarn_test {

namespace child_process_detail {

// Writes all of `size` bytes, however the pipe splits them.
inline bool WriteAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Reads until the writer closes its end. A pipe hands over what it holds,
// not whole entries, so the bytes are read in large pieces and cut into
// entries afterwards: one read call per byte made the big hand-overs (the
// battle's archives, several megabytes) cost tens of seconds of system time.
inline std::vector<char> ReadToEnd(int fd)
{
    std::vector<char> bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

} // namespace child_process_detail

// The bundled game boots once per process (its scene configuration declares
// each name once), so a second fresh run goes to a child process: the child
// runs `body` and hands its entries back through a pipe. Empty when the
// child did not finish.
template <class Entry>
std::vector<Entry> RunInChildProcess(const std::function<std::vector<Entry>()>& body)
{
    static_assert(std::is_trivially_copyable_v<Entry>, "entries cross the pipe as bytes");
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::vector<Entry> entries = body();
        const bool written = child_process_detail::WriteAll(
            pipeEnds[1], reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(Entry));
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    const std::vector<char> bytes = child > 0 ? child_process_detail::ReadToEnd(pipeEnds[0]) : std::vector<char>{};
    ::close(pipeEnds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() % sizeof(Entry) != 0) return {};
    std::vector<Entry> entries(bytes.size() / sizeof(Entry));
    if (!bytes.empty()) std::memcpy(entries.data(), bytes.data(), bytes.size());
    return entries;
}

} // namespace tarn_test

#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <type_traits>
#include <vector>

namespace tarn_test {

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
        const auto size = static_cast<ssize_t>(entries.size() * sizeof(Entry));
        const bool written = ::write(pipeEnds[1], entries.data(), static_cast<std::size_t>(size)) == size;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::vector<Entry> entries;
    Entry entry{};
    while (child > 0 && ::read(pipeEnds[0], &entry, sizeof entry) == static_cast<ssize_t>(sizeof entry)) {
        entries.push_back(entry);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? entries : std::vector<Entry>{};
}

} // namespace tarn_test

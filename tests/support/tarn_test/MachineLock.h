#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace tarn_test {

// Taken by the cases that use something of which the machine has one (the
// lobby service's default port): the sanitizer run and the ThreadSanitizer
// run of the test command go side by side in processes of their own, and
// their cases wait for each other here instead of meeting on the port. The
// lock is the kernel's, so a case that dies releases it.
class MachineLock {
public:
    explicit MachineLock(const std::string& name)
    {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / ("tarn-test-" + name + ".lock");
        // Close-on-exec: a program the case starts must not keep the lock
        // alive after the case.
        m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        while (m_Fd >= 0 && ::flock(m_Fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~MachineLock()
    {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    int m_Fd = -1;
};

} // namespace tarn_test

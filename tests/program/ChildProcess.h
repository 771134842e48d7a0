#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarn_program_test {

// A program run as a child process with an environment of its own; its
// standard output and error go to files that the test reads afterwards.
class ChildProcess {
public:
    // Variables to set; a variable mapped to nullopt is removed.
    using Environment = std::map<std::string, std::optional<std::string>>;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program (found on the PATH when the name has no "/");
    // false when it could not be started.
    bool Start(const std::vector<std::string>& arguments, const Environment& environment,
               const std::filesystem::path& outputFolder);
    // The exit status as waitpid gives it, or nullopt when the child still
    // runs after the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool IsRunning();
    void Signal(int signal);
    // Ends a child that still runs (SIGKILL) and reaps it.
    void Kill();

    std::string ReadOutput() const;
    std::string ReadErrors() const;
    pid_t GetPid() const { return m_Pid; }

private:
    pid_t m_Pid = -1;
    std::optional<int> m_Status;
    std::filesystem::path m_OutputPath;
    std::filesystem::path m_ErrorPath;
};

// Runs a program (found on the PATH) to its end, at most the timeout, and
// gives its standard output; nullopt when it could not run, failed or did
// not end in time.
std::optional<std::string> RunForOutput(const std::vector<std::string>& arguments,
                                        const ChildProcess::Environment& environment,
                                        std::chrono::milliseconds timeout);

} // namespace tarn_program_test

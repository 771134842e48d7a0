#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarn_test {

// A program started with its standard input and output on pipes, so that a
// test can talk to it line by line; its standard error stays the test's. The
// destructor kills what still runs.
class PipedChildProcess {
public:
    explicit PipedChildProcess(const std::vector<std::string>& arguments)
    {
        int input[2];
        int output[2];
        if (::pipe(input) != 0) return;
        if (::pipe(output) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        m_Pid = ::fork();
        if (m_Pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::close(input[0]);
            ::close(input[1]);
            ::close(output[0]);
            ::close(output[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_Input = input[1];
        m_Output = output[0];
    }
    ~PipedChildProcess()
    {
        if (IsRunning()) {
            Kill();
            Wait(std::chrono::seconds(30));
        }
        if (m_Input >= 0) ::close(m_Input);
        if (m_Output >= 0) ::close(m_Output);
    }
    PipedChildProcess(const PipedChildProcess&) = delete;
    PipedChildProcess& operator=(const PipedChildProcess&) = delete;

    bool IsStarted() const { return m_Pid > 0; }

    bool WriteLine(const std::string& line)
    {
        const std::string text = line + "\n";
        return m_Input >= 0 && ::write(m_Input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line of its output; empty when none came within `bound` or the
    // output ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const std::size_t end = m_Buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_Buffer.substr(0, end);
                m_Buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_Output < 0) return {};
            pollfd output{m_Output, POLLIN, 0};
            if (::poll(&output, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(m_Output, chunk, sizeof chunk);
            if (got <= 0) return {};
            m_Buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Reads lines until one starts with `prefix`; that line, or empty.
    std::optional<std::string> ReadLineStartingWith(const std::string& prefix, std::chrono::milliseconds bound,
                                                    std::vector<std::string>* skipped = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            std::optional<std::string> line = ReadLine(left);
            if (!line) return {};
            if (line->rfind(prefix, 0) == 0) return line;
            if (skipped) skipped->push_back(*line);
        }
    }

    void Kill()
    {
        if (IsRunning()) ::kill(m_Pid, SIGKILL);
    }
    // Sends a signal (SIGTERM, SIGINT) while it runs.
    void Signal(int signal)
    {
        if (IsRunning()) ::kill(m_Pid, signal);
    }

    // The exit code, or empty when it did not end within `bound` or was killed.
    std::optional<int> Wait(std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (IsRunning()) {
            int status = 0;
            const pid_t done = ::waitpid(m_Pid, &status, WNOHANG);
            if (done == m_Pid) {
                m_FlgEnded = true;
                if (WIFEXITED(status)) m_ExitCode = WEXITSTATUS(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return {};
            // Wait for the output to close (the child's exit) or a short while.
            pollfd output{m_Output, POLLIN, 0};
            char discard[4096];
            if (m_Output >= 0 && ::poll(&output, 1, 20) > 0) {
                const ssize_t got = ::read(m_Output, discard, sizeof discard);
                if (got > 0) m_Buffer.append(discard, static_cast<std::size_t>(got));
            }
        }
        return m_ExitCode;
    }

private:
    bool IsRunning() const { return m_Pid > 0 && !m_FlgEnded; }

    pid_t m_Pid = -1;
    int m_Input = -1;
    int m_Output = -1;
    std::string m_Buffer;
    bool m_FlgEnded = false;
    std::optional<int> m_ExitCode;
};

} // namespace tarn_test

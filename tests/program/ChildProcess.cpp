/*
 * Runs a program as a child process: Start forks and execs it with its output sent to two files,
 * Wait polls for its end, and the Read methods load whatever the files hold. IsRunning, Signal and
 * Kill build on Wait, which stores the status once waitpid has reaped the child; from then on the
 * child counts as ended and gets no signals. RunForOutput wraps the sequence around a temporary
 * folder.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tarn_program_test {

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Start(const std::vector<std::string>& arguments, const Environment& environment,
                         const std::filesystem::path& outputFolder)
{
    if (arguments.empty() || IsRunning()) return false;
    m_Status.reset();
    m_OutputPath = outputFolder / "stdout.txt";
    m_ErrorPath = outputFolder / "stderr.txt";
    const int output = open(m_OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errors = open(m_ErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0 || errors < 0) return false;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child's environment is built here: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // The name ends at the first '=', so "DISPLAY=:0" is looked up as "DISPLAY". A variable
        // named in the map is dropped here even when mapped to nullopt, and the loop below adds
        // back only those with a value.
        if (!environment.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) {
        if (value) variables.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // These pointers refer into the strings of variables, which must not grow from here on.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    m_Pid = fork();
    if (m_Pid == 0) {
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        // A group of its own, so that Kill reaches whatever it started.
        setpgid(0, 0);
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only when the exec failed. Start still gives true in the parent, so a missing
        // program shows as exit code 127 from Wait. _exit leaves the exit handlers and stdio
        // buffers copied from the parent alone.
        _exit(127);
    }
    close(output);
    close(errors);
    return m_Pid > 0;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_Status || m_Pid <= 0) return m_Status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Polled before the deadline is checked, so a timeout of 0 still tests once. With 50 ms
        // the polls fall near 0, 20, 40 and 60 ms, and the last one gives up.
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Status = status;
            return m_Status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ChildProcess::IsRunning() { return m_Pid > 0 && !Wait(std::chrono::milliseconds(0)); }

void ChildProcess::Signal(int signal)
{
    if (IsRunning()) kill(m_Pid, signal);
}

void ChildProcess::Kill()
{
    if (!IsRunning()) return;
    // The whole group: the program and anything it started.
    kill(-m_Pid, SIGKILL);
    // The group exists only once the child has run setpgid; this reaches a child that has not got
    // that far.
    kill(m_Pid, SIGKILL);
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Status = status;
}

std::string ChildProcess::ReadOutput() const { return ReadFile(m_OutputPath); }

std::string ChildProcess::ReadErrors() const { return ReadFile(m_ErrorPath); }

std::optional<std::string> RunForOutput(const std::vector<std::string>& arguments,
                                        const ChildProcess::Environment& environment,
                                        std::chrono::milliseconds timeout)
{
    char folder[] = "/tmp/tarn-run-XXXXXX";
    if (!mkdtemp(folder)) return std::nullopt;
    std::optional<std::string> result;
    {
        // The inner scope ends the child, killing it after a timeout, before its folder is
        // removed.
        ChildProcess child;
        if (child.Start(arguments, environment, folder)) {
            const std::optional<int> status = child.Wait(timeout);
            if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) result = child.ReadOutput();
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return result;
}

} // namespace tarn_program_test

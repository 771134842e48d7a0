/*
 * Runs an Xvfb server as a child process and drives it through xdotool. Start learns the display
 * number over a pipe and then polls until a client can connect. The name it stores is what
 * WaitForWindow and RunXdotool pass as DISPLAY, so Start has to succeed before either is called.
 */
#include "VirtualDisplay.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

namespace tarn_program_test {

using namespace std::chrono_literals;

bool VirtualDisplay::Start(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directory(folder / "xvfb", error);
    int pipeEnds[2];
    if (error || pipe(pipeEnds) != 0) return false;
    // Xvfb picks a free display number itself and writes it to the
    // descriptor given with -displayfd once it accepts clients.
    const bool started = m_Server.Start({"Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-screen", "0",
                                         "1280x720x24", "-nolisten", "tcp"},
                                        {}, folder / "xvfb");
    // With the parent's write end closed, a server that exits early gives end of file on the read
    // below instead of a full ten-second wait.
    close(pipeEnds[1]);
    std::string number;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    // Digits are read singly up to the newline, so "9", "9", newline gives the name ":99". A
    // timeout or end of file before the first digit leaves number empty, and Start fails.
    while (started && poll(&ready, 1, 10'000) == 1) {
        char digit = 0;
        if (read(pipeEnds[0], &digit, 1) != 1 || digit == '\n') break;
        number += digit;
    }
    close(pipeEnds[0]);
    if (number.empty()) return false;
    m_Name = ":" + number;
    // A loaded machine may report the number before clients get in: wait
    // until one does.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (RunXdotool({"getdisplaygeometry"})) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::optional<std::string> VirtualDisplay::WaitForWindow(ChildProcess& program, const std::string& title,
                                                         std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && program.IsRunning()) {
        // The anchors make the pattern cover the whole window name; title itself is read as a
        // regular expression.
        const std::optional<std::string> found =
            RunForOutput({"xdotool", "search", "--name", "^" + title + "$"}, {{"DISPLAY", m_Name}}, 10s);
        if (found && !found->empty()) return found->substr(0, found->find('\n'));
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

bool VirtualDisplay::RunXdotool(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunForOutput(command, {{"DISPLAY", m_Name}}, 10s).has_value();
}

} // namespace tarn_program_test

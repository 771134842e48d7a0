#pragma once

// The programs of the room process tests: tarn_lobby with its accounts in
// SQLite on loopback, and online_peer programs in "rooms" mode, each with
// its own user folder, driven line by line.

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/TemporaryFolder.h"
#include "tarn_test/WaitFor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application::room_programs {

using namespace std::chrono_literals;
using tarn_test::PipedChildProcess;

// Sign-in registers an account, under ThreadSanitizer everything is slow,
// and a busy machine runs the programs' battles at a fraction of their frame
// rate: each wait is for a line, under a bound far above what it takes.
constexpr auto kBound = 600s;

using tarn_test::TemporaryFolder;

// tarn_lobby on a free loopback port, its accounts in a SQLite file of its
// own folder.
class LobbyProgram {
public:
    LobbyProgram()
        : m_Process({TARN_LOBBY, "--listen", "127.0.0.1:0", "--database",
                     "sqlite:" + (m_Folder.Path() / "lobby.sqlite3").string()})
    {
        const std::optional<std::string> line = m_Process.ReadLineStartingWith("listening on ", kBound);
        if (line) m_Address = line->substr(std::string("listening on ").size());
    }
    const std::string& Address() const { return m_Address; }

private:
    TemporaryFolder m_Folder;
    PipedChildProcess m_Process;
    std::string m_Address;
};

// The words of a line "WORD key=value ... name=REST": the values by key;
// "name" takes the rest of the line.
inline std::map<std::string, std::string> ReadFields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    const std::size_t name = line.find(" name=");
    std::istringstream words(line.substr(0, name));
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    if (name != std::string::npos) fields["name"] = line.substr(name + 6);
    return fields;
}

// An online_peer program in "rooms" mode with its own user folder, signed
// in to `service` as `name`.
class RoomPeer {
public:
    // `extra`: further options of the program (a test switch).
    RoomPeer(const std::string& service, const std::string& name, const std::vector<std::string>& extra = {})
        : m_Process(Arguments(service, name, m_Folder.Path().string(), extra))
    {
    }

    // Reads its "signed-in" and "device up" lines.
    bool WaitUp()
    {
        const std::optional<std::string> signedIn = Expect("signed-in ");
        if (!signedIn) return false;
        m_Id = std::stoull(*signedIn);
        return Expect("device up").has_value();
    }

    bool Tell(const std::string& line) { return m_Process.WriteLine(line); }

    // The rest of the next line that starts with `prefix`; the lines before
    // it are kept for the failure message. An "error: " line ends the wait.
    std::optional<std::string> Expect(const std::string& prefix)
    {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            const std::optional<std::string> line = m_Process.ReadLine(left);
            if (!line) return {};
            if (line->rfind(prefix, 0) == 0) return line->substr(prefix.size());
            m_Skipped.push_back(*line);
            if (line->rfind("error: ", 0) == 0) return {};
        }
    }

    // Asks for a search; its error and the fields of each room found.
    struct Search {
        int m_Error = -1;
        std::vector<std::map<std::string, std::string>> m_Rooms;
    };
    std::optional<Search> SearchRooms(const std::string& arguments)
    {
        if (!Tell("search " + arguments)) return {};
        const std::optional<std::string> found = Expect("found ");
        if (!found) return {};
        Search search;
        int count = 0;
        std::istringstream(*found) >> search.m_Error >> count;
        for (int i = 0; i < count; ++i) {
            const std::optional<std::string> room = Expect("room " + std::to_string(i) + " ");
            if (!room) return {};
            search.m_Rooms.push_back(ReadFields(*room));
        }
        return search;
    }

    // The service lists a new room once its creator's lobby data has
    // reached it: a search that is to find `room` is asked again, once the
    // last answer is in, until it lists the room or the program is gone.
    // Gives back the last answer.
    std::optional<Search> SearchUntilListed(const std::string& arguments, const std::string& room)
    {
        std::optional<Search> found;
        const auto listed = [&] {
            found = SearchRooms(arguments);
            if (!found) return true;
            for (const std::map<std::string, std::string>& listedRoom : found->m_Rooms) {
                const auto lobby = listedRoom.find("lobby");
                if (lobby != listedRoom.end() && lobby->second == room) return true;
            }
            return false;
        };
        // Each search is a round trip through the program, which answers at
        // its frame pace: no pause is needed between them.
        tarn_test::WaitFor(listed, kBound);
        return found;
    }

    // The filled member slots, by slot index.
    std::map<int, std::map<std::string, std::string>> Slots()
    {
        std::map<int, std::map<std::string, std::string>> slots;
        if (!Tell("slots")) return slots;
        for (;;) {
            const std::optional<std::string> line = m_Process.ReadLine(kBound);
            if (!line || *line == "slots-end") break;
            if (line->rfind("slot ", 0) != 0) {
                m_Skipped.push_back(*line);
                continue;
            }
            slots[std::stoi(line->substr(5))] = ReadFields(line->substr(5));
        }
        return slots;
    }

    // Asks for the "members" wait; whether the member table got there.
    bool WaitMembers(int count, const std::string& owner = "")
    {
        if (!Tell("members " + std::to_string(count) + (owner.empty() ? "" : " owner=" + owner))) return false;
        return Expect("members " + std::to_string(count)).has_value();
    }

    // Reads the room's lobby data `key` until `accept` takes it, within
    // the bound; the last value read.
    std::string AwaitData(const std::string& key, const std::function<bool(const std::string&)>& accept)
    {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        std::string last;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!Tell("data " + key)) break;
            const std::optional<std::string> read = Expect("data " + key + " ");
            if (!read) break;
            last = *read;
            if (accept(last)) break;
        }
        return last;
    }

    std::string AwaitData(const std::string& key, const std::string& value)
    {
        return AwaitData(key, [&value](const std::string& read) { return read == value; });
    }

    // Says "quit"; the exit code.
    std::optional<int> Quit()
    {
        Tell("quit");
        return m_Process.Wait(kBound);
    }

    // Ends the program at once, as a crash would.
    void Kill() { m_Process.Kill(); }

    std::uint64_t Id() const { return m_Id; }
    std::string IdText() const { return std::to_string(m_Id); }
    std::string Skipped() const { return testing::PrintToString(m_Skipped); }
    // The lines skipped so far that start with `prefix`.
    std::vector<std::string> SkippedStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_Skipped) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }

private:
    static std::vector<std::string> Arguments(const std::string& service, const std::string& name,
                                              const std::string& home, const std::vector<std::string>& extra)
    {
        std::vector<std::string> arguments = {TARN_ONLINE_PEER, "--mode", "rooms", "--lobby", service,
                                              "--home", home, "--name", name};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    TemporaryFolder m_Folder;
    PipedChildProcess m_Process;
    std::uint64_t m_Id = 0;
    std::vector<std::string> m_Skipped;
};

} // namespace application::room_programs

#pragma once

#include "tarn_test/PipedChildProcess.h"
#include "tarn_test/UdpLinkRelay.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {

// Two online_peer programs (client 0 accepting, client 1 connecting), each
// sending to the other through its own port of a relay, started and then
// released together once both named the port they listen on. Each writes
// its confirmed frames' hashes to a file of the temporary folder named after
// the test, the client and this process, so that runs of a suite at the same
// time never share one; the files stay when the test failed.
class RelayedProgramPair {
public:
    // The arguments of one program: its client, the relay port it sends to
    // (the peer's), the relay port that stands for it and its hash file.
    using Arguments = std::function<std::vector<std::string>(int client, std::uint16_t peerRelayPort,
                                                             std::uint16_t ownRelayPort, const std::string& hashFile)>;

    RelayedProgramPair(std::string test, const tarn_test::UdpLinkRelay::Conditions& conditions,
                       const Arguments& arguments)
        : m_Test(std::move(test)), m_Relay(2, conditions)
    {
        for (int client = 0; client < 2; ++client) {
            m_Programs.push_back(std::make_unique<tarn_test::PipedChildProcess>(
                arguments(client, m_Relay.GetRelayPort(1 - client), m_Relay.GetRelayPort(client), HashFile(client))));
        }
    }

    // The programs end first.
    ~RelayedProgramPair()
    {
        m_Programs.clear();
        if (::testing::Test::HasFailure()) return;
        for (int client = 0; client < 2; ++client) std::remove(HashFile(client).c_str());
    }
    RelayedProgramPair(const RelayedProgramPair&) = delete;
    RelayedProgramPair& operator=(const RelayedProgramPair&) = delete;

    bool Begin()
    {
        using namespace std::chrono_literals;
        for (int client = 0; client < 2; ++client) {
            tarn_test::PipedChildProcess& program = (*this)[static_cast<std::size_t>(client)];
            if (!program.IsStarted()) return false;
            const std::optional<std::string> line = program.ReadLineStartingWith("port ", 60s);
            if (!line) return false;
            m_Relay.SetProgramPort(client, static_cast<std::uint16_t>(std::stoul(line->substr(5))));
        }
        m_Relay.Start();
        for (auto& program : m_Programs) {
            if (!program->WriteLine("go")) return false;
        }
        return true;
    }

    tarn_test::PipedChildProcess& operator[](std::size_t index) { return *m_Programs.at(index); }

    std::string HashFile(int client) const
    {
        return ::testing::TempDir() + m_Test + "_" + std::to_string(::getpid()) + "_" + std::to_string(client) +
               ".txt";
    }

    std::vector<std::string> ReadHashes(int client) const
    {
        std::ifstream file(HashFile(client));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string m_Test;
    tarn_test::UdpLinkRelay m_Relay;
    std::vector<std::unique_ptr<tarn_test::PipedChildProcess>> m_Programs;
};

} // namespace application

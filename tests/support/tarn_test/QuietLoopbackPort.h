#pragma once

#include <memory>
#include <random>
#include <string>

namespace tarn_test {

// Starts a service that a test stops and starts again at the same address on
// a loopback port below the kernel's ephemeral range (which starts at 32768).
// A port the kernel handed out to a listen on port 0 goes back to its pool
// when the service stops: a program of a test running beside this one may
// take it as its connection's source port or its own listening port before
// the second start, which is then refused. No program takes a port below the
// range unless it asks for that port.
//
// `start` takes the listen address ("127.0.0.1:P") and returns the program,
// whose Address() is empty when it could not listen there; a few random
// ports are tried before the last attempt's program is returned.
template <class Start>
auto StartOnAQuietLoopbackPort(Start start) -> decltype(start(std::string()))
{
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> ports(20000, 32000);
    auto program = start("127.0.0.1:" + std::to_string(ports(random)));
    for (int attempt = 1; attempt < 20 && (!program || program->Address().empty()); ++attempt) {
        program = start("127.0.0.1:" + std::to_string(ports(random)));
    }
    return program;
}

} // namespace tarn_test

#pragma once

// What the match layer's fuzz targets share: a room of three members on an
// in-process hub with the layer on one of them, over a room session whose
// socket takes every message (the test support's, which the layer's tests
// use as well); the input cut into messages; the seed files,
// written from the send queues of a layer playing another member (the
// program's own writers address and size them); and the entry points, which
// call the target's WriteSeeds and RunInput.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzQuietLog.h"
#include "FuzzSeedWriter.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "tarn_test/HubLayerRoom.h"
#include "tarn_test/OnlineMessageBytes.h"

namespace tarn_fuzz {

// Three members on a hub (tarn_test::HubLayerRoom); the layer plays member
// `local` in a room of `matchingType` (0 ranked, 1 player match), its room
// socket bound to member `peer`. The socket keeps nothing it takes: a run
// reads none of it.
class MatchRoom : public tarn_test::HubLayerRoom {
public:
    static constexpr int kMembers = 3;

    MatchRoom(int local, std::int32_t matchingType, int peer) : HubLayerRoom(kMembers, local, matchingType, peer)
    {
        Session().m_FlgRecording = false;
    }
};

// The input: a knob byte for the room's state, then messages, each a
// selector byte (which member or slot it comes from), a 16-bit
// little-endian length and its bytes; a short last one takes what is left.
struct FuzzMessage {
    std::uint8_t m_Selector = 0;
    std::span<const std::uint8_t> m_Bytes;
};

struct FuzzInput {
    static constexpr std::size_t kMessageLimit = 64;

    std::uint8_t m_Knobs = 0;
    std::vector<FuzzMessage> m_Messages;
};

inline FuzzInput SplitInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input;
    if (size == 0) return input;
    input.m_Knobs = data[0];
    std::size_t at = 1;
    while (at + 3 <= size && input.m_Messages.size() < FuzzInput::kMessageLimit) {
        const std::uint8_t selector = data[at];
        const std::size_t length = static_cast<std::size_t>(data[at + 1]) | static_cast<std::size_t>(data[at + 2]) << 8;
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        input.m_Messages.push_back({selector, {data + at, take}});
        at += take;
    }
    return input;
}

// Builds seed files in the input's form: AddMessage appends one message,
// Write stores the file under `name`.
class SeedFile {
public:
    explicit SeedFile(std::uint8_t knobs) : m_Bytes{knobs} {}

    void AddMessage(std::uint8_t selector, std::span<const std::uint8_t> message)
    {
        m_Bytes.push_back(selector);
        m_Bytes.push_back(static_cast<std::uint8_t>(message.size()));
        m_Bytes.push_back(static_cast<std::uint8_t>(message.size() >> 8));
        m_Bytes.insert(m_Bytes.end(), message.begin(), message.end());
    }
    // Every record waiting in `queue`, from `selector`, and empties it.
    template <typename Queue>
    void TakeQueue(std::uint8_t selector, Queue& queue)
    {
        for (std::size_t i = 0; i < queue.Size(); ++i) AddMessage(selector, queue.At(i).Message());
        queue.Clear();
    }
    void Write(const std::string& name) const { WriteSeed(name, m_Bytes.data(), m_Bytes.size()); }

private:
    std::vector<std::uint8_t> m_Bytes;
};

// A message of `type` in its type's size, its header written as the
// program writes it (zero addresses, as watch data carry).
using tarn_test::OnlineMessageBytes;

// Defined by each target: its seeds (written when TARN_FUZZ_WRITE_SEEDS
// names a folder) and one run over an input.
void WriteSeeds();
void RunInput(const FuzzInput& input);

} // namespace tarn_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarn_fuzz::QuietLog();
    tarn_fuzz::WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::RunInput(tarn_fuzz::SplitInput(data, size));
    return 0;
}

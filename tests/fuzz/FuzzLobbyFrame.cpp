// The lobby service's byte stream as either end reads it: the input is cut
// into frames by the splitter (fed in pieces of varying size, as TCP hands
// them over), and each frame is decoded as the message its kind names. A
// frame that decodes must encode back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "FuzzSeedWriter.h"
#include "middleware/client/lobby/LobbyFrame.h"
#include "middleware/client/lobby/LobbyMessages.h"
#include "middleware/client/lobby/LobbyWireRecords.h"

namespace {

using namespace middleware::client::lobby;
namespace lobby = middleware::client::lobby;

// Each seed is a run of whole frames laid end to end, made with the program's own encoders, so
// mutation starts from streams the splitter can cut up and not from random bytes that would mostly
// fail at the first header.
void WriteSeeds()
{
    std::vector<std::uint8_t> stream = EncodeLobbyMessage(HelloMessage{}, 0);
    SignInAnswerMessage answer;
    answer.m_Answer.fill(3);
    answer.m_PeerPort = 40000;
    answer.m_PersonaName = "Player";
    // The frames are appended with nothing between them, as the splitter must find each boundary
    // from the bytes alone. The hello frame above already opens the stream, so this seed holds
    // five frames.
    for (const std::vector<std::uint8_t>& frame :
         {EncodeLobbyMessage(SignInMessage{0x0110000100000002ull}, 1), EncodeLobbyMessage(answer, 2),
          EncodeLobbyMessage(PingMessage{77}, 3), EncodeLobbyMessage(RefusalMessage{3, "wrong"}, 4)}) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    tarn_fuzz::WriteSeed("sign-in", stream.data(), stream.size());

    // A lobby on entry, then events.
    lobby::LobbySnapshot snapshot;
    snapshot.m_Id = 0x0180000400000003ull;
    snapshot.m_Owner = 0x0110000100000002ull;
    snapshot.m_Data = {{"mode", "versus"}, {"net_level", "3"}};
    // The second member carries no data pairs, so the seed covers an empty list beside a filled
    // one.
    snapshot.m_Members = {{0x0110000100000002ull, "Owner", {{"location", "tarn1:12"}}},
                          {0x0110000100000005ull, "Guest", {}}};
    std::vector<std::uint8_t> lobbyStream;
    // A snapshot encodes to several frames under one request number. The join answer below carries
    // the same 7, and the events reuse the snapshot's id and owner so that the stream describes
    // one lobby.
    for (const std::vector<std::uint8_t>& frame : lobby::EncodeLobbySnapshot(snapshot, 7)) {
        lobbyStream.insert(lobbyStream.end(), frame.begin(), frame.end());
    }
    for (const std::vector<std::uint8_t>& frame :
         {EncodeLobbyMessage(JoinAnswerMessage{snapshot.m_Id, 1}, 7),
          lobby::EncodeLobbyEvent(lobby::LobbyChatEvent{snapshot.m_Id, snapshot.m_Owner, {'h', 'i'}}),
          lobby::EncodeLobbyEvent(lobby::LobbyMemberEvent{snapshot.m_Id, 0x0110000100000005ull, "Guest", 4,
                                                          snapshot.m_Owner}),
          EncodeLobbyMessage(SearchLobbiesMessage{{{"net_level", 3, 0}, {"rank", 10, -2}}}, 8)}) {
        lobbyStream.insert(lobbyStream.end(), frame.begin(), frame.end());
    }
    tarn_fuzz::WriteSeed("lobby", lobbyStream.data(), lobbyStream.size());

    // Statistics, a score and its rows, a file in chunks.
    std::vector<std::uint8_t> statsStream;
    StoreStatsMessage store;
    store.m_Stats = {{"playerRank", 5}, {"charUsed0", 12}};
    store.m_Achievements = {{"okay"}};
    UploadScoreMessage upload{7, 2, 1500, {{1500}, {0}, {8}, {-1}, {-1}}};
    EntriesAnswerMessage rows{1, 7, 2, {}};
    // The all-ones 64-bit value and the unequal detail lists (three here, none in the next row)
    // put a limit value and an empty list into the seed.
    rows.m_Entries.push_back({0x0110000100000002ull, 1, 1500, ~std::uint64_t{0}, {{1500}, {0}, {8}}, "Owner"});
    rows.m_Entries.push_back({0x0110000100000005ull, 2, 900, 0x1234, {}, "Guest"});
    // A request and its answer share a number here: the upload pair uses 12 and the entries pair
    // 13.
    for (const std::vector<std::uint8_t>& frame :
         {EncodeLobbyMessage(store, 9), EncodeLobbyMessage(StatsAnswerMessage{1, store.m_Stats, store.m_Achievements}, 10),
          EncodeLobbyMessage(FindOrCreateBoardMessage{"Total Monthly Wins_2024_0", 2, 1}, 11),
          EncodeLobbyMessage(upload, 12), EncodeLobbyMessage(UploadAnswerMessage{1, 7, 1500, 1, 1, 0}, 12),
          EncodeLobbyMessage(DownloadEntriesMessage{7, 1, 0, 30}, 13), EncodeLobbyMessage(rows, 13),
          EncodeLobbyMessage(FileChunkMessage{0, "REPLAY"}, 14), EncodeLobbyMessage(ShareFileMessage{"replay", 6}, 14),
          EncodeLobbyMessage(FileAnswerMessage{1, 0x1234, 0x0110000100000002ull, "replay", 6}, 15)}) {
        statsStream.insert(statsStream.end(), frame.begin(), frame.end());
    }
    tarn_fuzz::WriteSeed("statistics", statsStream.data(), statsStream.size());
}

// Re-encodes a frame through its message; the bytes must come back.
template <class Message>
void CheckRoundTrip(const LobbyFrame& frame)
{
    Message message;
    std::string fault;
    // A refused body is a normal outcome for fuzzed bytes, so only a message that decodes is held
    // to the round trip.
    if (!DecodeLobbyMessage(frame, message, fault)) return;
    LobbyFrameWriter writer;
    writer.Bytes(frame.m_Body);
    // The writer wraps the untouched body in the same kind and request number, giving the expected
    // frame. A decoder that accepts two spellings of one value, or ignores leftover bytes, shows
    // up as a difference here.
    if (EncodeLobbyMessage(message, frame.m_RequestId) != writer.Finish(frame.m_Kind, frame.m_RequestId)) {
        std::fprintf(stderr, "FuzzLobbyFrame: kind %u encodes back otherwise\n", frame.m_Kind);
        std::abort();
    }
}

void CheckFrame(const LobbyFrame& frame)
{
    std::string fault;
    if (!CheckLobbyFrame(frame, fault)) return;
    // A kind without a case, such as that of the ping in the sign-in seed, gets the frame check
    // alone.
    switch (static_cast<LobbyKind>(frame.m_Kind)) {
    case LobbyKind::SignInAnswer: CheckRoundTrip<SignInAnswerMessage>(frame); break;
    case LobbyKind::SignedIn: CheckRoundTrip<SignedInMessage>(frame); break;
    case LobbyKind::PeerAddress: CheckRoundTrip<PeerAddressMessage>(frame); break;
    case LobbyKind::Refusal: CheckRoundTrip<RefusalMessage>(frame); break;
    case LobbyKind::LobbyHead: CheckRoundTrip<LobbyHeadMessage>(frame); break;
    case LobbyKind::MemberData: CheckRoundTrip<MemberDataPartMessage>(frame); break;
    case LobbyKind::SearchLobbies: CheckRoundTrip<SearchLobbiesMessage>(frame); break;
    case LobbyKind::ChatEntry: CheckRoundTrip<ChatEntryMessage>(frame); break;
    case LobbyKind::MemberChange: CheckRoundTrip<MemberChangeMessage>(frame); break;
    case LobbyKind::StoreStats: CheckRoundTrip<StoreStatsMessage>(frame); break;
    case LobbyKind::StatsAnswer: CheckRoundTrip<StatsAnswerMessage>(frame); break;
    case LobbyKind::UploadScore: CheckRoundTrip<UploadScoreMessage>(frame); break;
    case LobbyKind::EntriesAnswer: CheckRoundTrip<EntriesAnswerMessage>(frame); break;
    case LobbyKind::FileChunk: CheckRoundTrip<FileChunkMessage>(frame); break;
    case LobbyKind::FileAnswer: CheckRoundTrip<FileAnswerMessage>(frame); break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    WriteSeeds();
    return 0;
}

// The input is read twice: as a stream through the splitter, then as one complete frame.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    LobbyFrameSplitter splitter;
    std::size_t at = 0;
    std::size_t piece = 1;
    // A splitter that has turned bad ends the feeding early, and the rest of the input is not
    // appended.
    while (at < size && splitter.IsGood()) {
        // The last piece is cut to what is left: ten bytes arrive as 1, 4 and 5, though the third
        // piece would be 13.
        const std::size_t take = std::min(piece, size - at);
        splitter.Append(input.subspan(at, take));
        at += take;
        // Sizes run 1, 4, 13, 40, 60, 59 and stay within 1 to 61, so frames get split at varied
        // places, headers included. The added 1 keeps a piece from being zero, which would stop
        // `at` from advancing and hang the loop.
        piece = piece * 3 % 61 + 1;
        // One piece can complete several frames, so they are drained before more bytes are
        // appended.
        LobbyFrame frame;
        while (splitter.Next(frame)) CheckFrame(frame);
    }
    // This parse does not depend on the splitter's state, so it also runs after a bad stream.
    std::string fault;
    if (const std::optional<LobbyFrame> frame = ParseLobbyFrame(input, fault)) CheckFrame(*frame);
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>

namespace middleware::client::service {

// What the lobby service lets one address, one account or all of them
// together have or do, so that no client can hold its descriptors, memory,
// database or event loop for itself. Each limit logs one line when it acts
// (a refused address or account: once until it is below the limit again).
//
// A rate is a bucket of `m_Burst` tokens that refills one token every
// `m_RefillMs` of the service's clock; each act takes one token (bytes take
// one a byte).
struct LobbyRate {
    std::uint64_t m_Burst = 0;
    std::int64_t m_RefillMs = 0;
};

struct LobbyServiceLimits {
    // ----- Before sign-in -----
    // A connection signs in this long after it was accepted, whatever it
    // sends meanwhile, or is closed.
    static constexpr std::int64_t kSignInDeadlineMs = 10000;
    // Connections at once: in total (also at most the descriptors the
    // process may open, less kReservedDescriptors) and from one address.
    static constexpr std::size_t kMaxConnections = 1000;
    static constexpr std::size_t kMaxConnectionsPerAddress = 32;
    static constexpr std::size_t kReservedDescriptors = 64;
    // The accept loop waits this long when the process has no descriptor
    // left, instead of trying again at once.
    static constexpr std::int64_t kAcceptBackoffMs = 500;

    // ----- Signing in -----
    // Registrations from one address; wrong sign-in answers for one account
    // and from one address. An empty bucket refuses the request as busy.
    static constexpr LobbyRate kRegistrationsPerAddress{20, 10000};
    static constexpr LobbyRate kWrongAnswersPerAccount{5, 30000};
    static constexpr LobbyRate kWrongAnswersPerAddress{20, 5000};

    // ----- Signed-in requests, per account -----
    static constexpr LobbyRate kChatLines{20, 500};
    static constexpr LobbyRate kScoreUploads{30, 1000};
    static constexpr LobbyRate kBoardCreations{10, 6000};
    static constexpr LobbyRate kSharedFiles{8, 60000};
    static constexpr LobbyRate kSharedBytes{4u << 20, 1}; // 4 MiB, then 1 KiB/s
    // Unfinished uploads: the bytes all connections together may park, and
    // how long one may wait for its share before it is dropped.
    static constexpr std::size_t kMaxUnfinishedUploadBytes = 16u << 20;
    static constexpr std::int64_t kUnfinishedUploadMs = 30000;
    // A search answer's bytes; a longer one ends early and says where the
    // next page starts.
    static constexpr std::size_t kMaxSearchAnswerBytes = 64u << 10;

    std::int64_t m_SignInDeadlineMs = kSignInDeadlineMs;
    std::size_t m_MaxConnections = kMaxConnections;
    std::size_t m_MaxConnectionsPerAddress = kMaxConnectionsPerAddress;
    std::int64_t m_AcceptBackoffMs = kAcceptBackoffMs;
    LobbyRate m_RegistrationsPerAddress = kRegistrationsPerAddress;
    LobbyRate m_WrongAnswersPerAccount = kWrongAnswersPerAccount;
    LobbyRate m_WrongAnswersPerAddress = kWrongAnswersPerAddress;
    LobbyRate m_ChatLines = kChatLines;
    LobbyRate m_ScoreUploads = kScoreUploads;
    LobbyRate m_BoardCreations = kBoardCreations;
    LobbyRate m_SharedFiles = kSharedFiles;
    LobbyRate m_SharedBytes = kSharedBytes;
    std::size_t m_MaxUnfinishedUploadBytes = kMaxUnfinishedUploadBytes;
    std::int64_t m_UnfinishedUploadMs = kUnfinishedUploadMs;
    std::size_t m_MaxSearchAnswerBytes = kMaxSearchAnswerBytes;
};

} // namespace middleware::client::service

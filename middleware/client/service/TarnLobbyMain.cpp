// tarn_lobby: the lobby service, and its account and friend commands.
//
//   tarn_lobby [--listen ADDR:PORT] [--database URL] [--schema FILE] [--server-time SECONDS]
//   tarn_lobby [--database URL] accounts
//   tarn_lobby [--database URL] friends add|remove A B
//
// The service listens on 127.0.0.1:47650 unless told (port 0 picks a free
// one) and prints "listening on ADDR:PORT" first; SIGINT or SIGTERM warn the
// clients, close and exit 0. Log lines go to standard error.
//
// The statistics, achievements and boards it keeps are the schema file's:
// online/schema.txt in the data folder the build links beside tarn_lobby,
// unless --schema names another. A schema that cannot be read stops it
// (exit 1) with one line naming the file, the line and the fault.
// --server-time sets the service's clock (UTC seconds), which runs on from
// there: for tests of month boundaries.
//
// A service that lost its PostgreSQL database to another service (its lock
// taken while its session was gone, as after a server restart) stops with
// one line saying so and exits 1, rather than run beside the other. A fatal
// signal (SIGBUS from a shared-memory file it cannot map, SIGSEGV, SIGABRT,
// SIGHUP, ...) leaves one line naming the signal and its cause before the
// signal's own ending.

#include "middleware/client/ClientIdentity.h"
#include "middleware/client/service/LobbyService.h"
#include "middleware/client/lobby/store/LobbyDatabaseAddress.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "middleware/client/lobby/store/LobbyStoreFactory.h"
#include "middleware/client/service/LobbyServiceDatabase.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace middleware::client;
using middleware::client::service::LobbyService;

constexpr char kUsage[] = "usage: tarn_lobby [--listen ADDR:PORT] [--database URL] [--schema FILE]"
                          " [--server-time SECONDS]\n"
                          "       tarn_lobby [--database URL] accounts\n"
                          "       tarn_lobby [--database URL] friends add|remove A B\n";

struct Options {
    PeerEndpoint m_Listen{0x7F000001, LobbyService::kDefaultPort};
    std::string m_Database;
    std::filesystem::path m_Schema;
    std::optional<std::uint64_t> m_ServerTime;
    std::vector<std::string> m_Command;
};

// The schema in the data folder the build links beside the executable.
std::filesystem::path GetDefaultSchemaPath(const char* argument0)
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error) folder = std::filesystem::path(argument0).parent_path();
    return folder / "data" / middleware::client::lobby::LobbyStatsSchema::kFileName;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    options.m_Database = service::GetDefaultLobbyDatabase();
    options.m_Schema = GetDefaultSchemaPath(argc > 0 ? argv[0] : "");
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool takesValue = argument == "--listen" || argument == "--database" || argument == "--schema" ||
                                argument == "--server-time";
        if (takesValue && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--database") {
                options.m_Database = value;
                continue;
            }
            if (argument == "--schema") {
                options.m_Schema = value;
                continue;
            }
            if (argument == "--server-time") {
                std::uint64_t seconds = 0;
                const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), seconds);
                if (fault != std::errc{} || end != value.data() + value.size() || seconds > 0xFFFFFFFFull) {
                    return false;
                }
                options.m_ServerTime = seconds;
                continue;
            }
            const std::optional<PeerEndpoint> listen = PeerEndpoint::Parse(value);
            if (!listen) return false;
            options.m_Listen = *listen;
            continue;
        }
        if (argument.rfind("--", 0) == 0) return false;
        options.m_Command.push_back(argument);
    }
    return true;
}

void LogLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// ----- Fatal signals -----

struct FatalSignal {
    int m_Signal;
    const char* m_Line; // what tarn_lobby writes, whole
};

// Each line is written as it stands, in the handler (nothing there may
// allocate or format).
constexpr FatalSignal kFatalSignals[] = {
    {SIGBUS, "tarn_lobby: stopped by SIGBUS: a mapped file could not be read or written (the database's"
             " shared-memory file on a full, vanished or unsuitable file system)\n"},
    {SIGSEGV, "tarn_lobby: stopped by SIGSEGV: an invalid memory access\n"},
    {SIGILL, "tarn_lobby: stopped by SIGILL: an illegal instruction\n"},
    {SIGFPE, "tarn_lobby: stopped by SIGFPE: an arithmetic fault\n"},
    {SIGABRT, "tarn_lobby: stopped by SIGABRT: the program aborted\n"},
    {SIGTRAP, "tarn_lobby: stopped by SIGTRAP: a trap\n"},
    {SIGSYS, "tarn_lobby: stopped by SIGSYS: a system call that is not allowed\n"},
    {SIGXCPU, "tarn_lobby: stopped by SIGXCPU: the CPU time limit\n"},
    {SIGXFSZ, "tarn_lobby: stopped by SIGXFSZ: the file size limit\n"},
    {SIGHUP, "tarn_lobby: stopped by SIGHUP: its terminal hung up\n"},
    {SIGQUIT, "tarn_lobby: stopped by SIGQUIT\n"},
    {SIGPIPE, "tarn_lobby: stopped by SIGPIPE: a write to a pipe nobody reads\n"},
    {SIGUSR1, "tarn_lobby: stopped by SIGUSR1, which it does not handle\n"},
    {SIGUSR2, "tarn_lobby: stopped by SIGUSR2, which it does not handle\n"},
    {SIGALRM, "tarn_lobby: stopped by SIGALRM, which it does not handle\n"},
    {SIGVTALRM, "tarn_lobby: stopped by SIGVTALRM, which it does not handle\n"},
    {SIGPROF, "tarn_lobby: stopped by SIGPROF, which it does not handle\n"},
    {SIGIO, "tarn_lobby: stopped by SIGIO, which it does not handle\n"},
    {SIGPWR, "tarn_lobby: stopped by SIGPWR: a power failure\n"},
    {SIGSTKFLT, "tarn_lobby: stopped by SIGSTKFLT: a coprocessor stack fault\n"},
};

// Writes the signal's line, then lets the signal end the process as it
// would have (the handler was reset on entry).
void WriteFatalSignalLine(int signal)
{
    for (const FatalSignal& fatal : kFatalSignals) {
        if (fatal.m_Signal != signal) continue;
        const ssize_t ignored = ::write(STDERR_FILENO, fatal.m_Line, std::strlen(fatal.m_Line));
        static_cast<void>(ignored);
        break;
    }
    ::raise(signal);
}

// On a stack of its own, so that a stack overflow's SIGSEGV still writes.
void LogFatalSignals()
{
    static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action{};
    action.sa_handler = &WriteFatalSignalLine;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const FatalSignal& fatal : kFatalSignals) ::sigaction(fatal.m_Signal, &action, nullptr);
}

// An account by its number or its whole user id (one of this database's).
std::optional<std::uint32_t> ParseAccount(const lobby::LobbyStore& store, const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0) return {};
    if (value <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(value);
    return store.FindAccountNumber(value);
}

int ListAccounts(lobby::LobbyStore& store)
{
    for (const lobby::LobbyAccount& account : store.ListAccounts()) {
        std::printf("%u %llu %s\n", account.m_AccountNumber,
                    static_cast<unsigned long long>(store.GetUserId(account.m_AccountNumber)),
                    account.m_PersonaName.c_str());
    }
    for (const lobby::LobbyFriendship& pair : store.ListFriendships()) {
        std::printf("friends %u %u\n", pair.first, pair.second);
    }
    return 0;
}

int ChangeFriends(lobby::LobbyStore& store, const std::vector<std::string>& command)
{
    const std::optional<std::uint32_t> a = ParseAccount(store, command[2]);
    const std::optional<std::uint32_t> b = ParseAccount(store, command[3]);
    if (!a || !b) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool add = command[1] == "add";
    if (!(add ? store.AddFriendship(*a, *b) : store.RemoveFriendship(*a, *b))) {
        LogLine("tarn_lobby: friends " + command[1] + " " + std::to_string(*a) + " " + std::to_string(*b) +
                " refused (unknown account, the same one twice, or " + (add ? "already friends)" : "not friends)"));
        return 1;
    }
    return 0;
}

int Serve(lobby::DatabaseLobbyStore& store, const Options& options)
{
    std::string fault;
    std::optional<lobby::LobbyStatsSchema> schema = lobby::LobbyStatsSchema::Load(options.m_Schema, fault);
    if (!schema) {
        LogLine("tarn_lobby: schema " + fault);
        return 1;
    }
    const std::unique_ptr<lobby::LobbyStatsStore> stats = lobby::OpenStatsStore(options.m_Database, fault);
    if (!stats) {
        LogLine("tarn_lobby: " + fault);
        return 1;
    }
    LobbyService lobbyService(store, &LogLine, LobbyService::StatsSetup{stats.get(), std::move(*schema)});
    if (options.m_ServerTime) lobbyService.SetServerTime(*options.m_ServerTime);
    std::atomic<bool> lost{false};
    store.SetLostHandler([&](const std::string& reason) {
        LogLine("tarn_lobby: database " + store.GetLabel() + ": " + reason + "; stopping");
        lost = true;
        lobbyService.Stop();
    });
    if (!lobbyService.Listen(options.m_Listen, fault)) {
        LogLine("tarn_lobby: " + fault);
        return 1;
    }
    std::printf("listening on %s\n", lobbyService.GetListenEndpoint().ToString().c_str());
    std::fflush(stdout);
    std::string ignored;
    const std::optional<lobby::LobbyDatabaseAddress> address =
        lobby::ParseLobbyDatabaseAddress(options.m_Database, ignored);
    LogLine("tarn_lobby: database " + (address ? address->m_Label : std::string("?")) + ", schema " +
            options.m_Schema.string());
    lobbyService.StopOnSignals();
    lobbyService.Run();
    store.SetLostHandler({});
    if (lost) return 1;
    LogLine("tarn_lobby: stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::vector<std::string>& command = options.m_Command;
    const bool isAccounts = command.size() == 1 && command[0] == "accounts";
    const bool isFriends =
        command.size() == 4 && command[0] == "friends" && (command[1] == "add" || command[1] == "remove");
    if (!command.empty() && !isAccounts && !isFriends) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    LogFatalSignals();
    std::string fault;
    const std::unique_ptr<lobby::DatabaseLobbyStore> store = lobby::OpenLobbyStore(options.m_Database, fault);
    if (!store) {
        LogLine("tarn_lobby: " + fault);
        return 1;
    }
    if (isAccounts) return ListAccounts(*store);
    if (isFriends) return ChangeFriends(*store, command);
    return Serve(*store, options);
}

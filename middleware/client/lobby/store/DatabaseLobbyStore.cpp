#include "middleware/client/lobby/store/DatabaseLobbyStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/random.h>

#include "middleware/client/lobby/LobbyRecords.h"
#include "middleware/client/lobby/store/LobbyNameRule.h"

namespace middleware::client::lobby {

namespace {

LobbyFriendship OrderPair(std::uint32_t a, std::uint32_t b)
{
    return a < b ? LobbyFriendship{a, b} : LobbyFriendship{b, a};
}

std::string DescribeAccount(const LobbyAccount& account)
{
    return "account " + std::to_string(account.m_AccountNumber);
}

// The fields of an account apart from its number.
bool CheckAccountFields(const LobbyAccount& account, std::string& error)
{
    if (account.m_Salt.empty() || account.m_Salt.size() > DatabaseLobbyStore::kMaxSaltBytes) {
        error = DescribeAccount(account) + ": its salt has " + std::to_string(account.m_Salt.size()) +
                " bytes (1.." + std::to_string(DatabaseLobbyStore::kMaxSaltBytes) + ")";
        return false;
    }
    if (account.m_KeyHash.size() != DatabaseLobbyStore::kKeyHashBytes) {
        error = DescribeAccount(account) + ": its key hash has " + std::to_string(account.m_KeyHash.size()) +
                " bytes (" + std::to_string(DatabaseLobbyStore::kKeyHashBytes) + ")";
        return false;
    }
    if (!IsStorablePersonaName(account.m_PersonaName)) {
        error = DescribeAccount(account) + ": its persona name is longer than " +
                std::to_string(kMaxPersonaNameBytes) + " bytes, holds a control character or is not UTF-8";
        return false;
    }
    return true;
}

} // namespace

bool IsStorablePersonaName(std::string_view name)
{
    if (name.size() > kMaxPersonaNameBytes) return false;
    const bool hasControl = std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    return !hasControl && IsWellFormedUtf8(name);
}

DatabaseLobbyStore::DatabaseLobbyStore(std::string label) : m_Label(std::move(label))
{
    m_AccountNumbers.m_Name = kAccountSequence;
    m_AccountNumbers.m_Block = kAccountBlock;
    m_LobbyNumbers.m_Name = kLobbySequence;
    m_LobbyNumbers.m_Block = kLobbyBlock;
}

DatabaseLobbyStore::~DatabaseLobbyStore()
{
    StopWriter();
}

bool DatabaseLobbyStore::CheckContents(const LobbyStoreContents& contents, std::string& error)
{
    std::set<std::uint32_t> numbers;
    std::uint64_t highestAccount = 0;
    for (const LobbyAccount& account : contents.m_Accounts) {
        if (account.m_AccountNumber == 0) {
            error = "an account has number 0";
            return false;
        }
        if (!CheckAccountFields(account, error)) return false;
        if (!numbers.insert(account.m_AccountNumber).second) {
            error = DescribeAccount(account) + " is there twice";
            return false;
        }
        highestAccount = std::max<std::uint64_t>(highestAccount, account.m_AccountNumber);
    }
    for (const LobbyFriendship& pair : contents.m_Friendships) {
        const std::string name =
            "friendship (" + std::to_string(pair.first) + ", " + std::to_string(pair.second) + ")";
        if (pair.first >= pair.second) {
            error = name + ": the lower number does not come first";
            return false;
        }
        if (numbers.count(pair.first) == 0 || numbers.count(pair.second) == 0) {
            error = name + " names an account that does not exist";
            return false;
        }
    }
    if (contents.m_NextAccountNumber < 1 || contents.m_NextAccountNumber > kNumberEnd ||
        contents.m_NextAccountNumber <= highestAccount) {
        error = "the account sequence stands at " + std::to_string(contents.m_NextAccountNumber) +
                ", not above the highest account (" + std::to_string(highestAccount) + ") and at most " +
                std::to_string(kNumberEnd);
        return false;
    }
    if (contents.m_NextLobbyNumber < 1 || contents.m_NextLobbyNumber > kNumberEnd) {
        error = "the lobby sequence stands at " + std::to_string(contents.m_NextLobbyNumber) + " (1.." +
                std::to_string(kNumberEnd) + ")";
        return false;
    }
    return true;
}

bool DatabaseLobbyStore::DrawUserIdTag(std::uint32_t& tag, std::string& error)
{
    std::uint16_t drawn = 0;
    // 0 is the tag of the databases made before tags: draw again.
    while (drawn == 0) {
        const ssize_t got = ::getrandom(&drawn, sizeof drawn, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof drawn)) {
            error = std::string("no random bytes for the user id tag (") + (got < 0 ? std::strerror(errno) : "short") +
                    ")";
            return false;
        }
    }
    static_assert(kMaxUserIdTag == 0xFFFF, "the tag is drawn as 16 bits");
    tag = drawn;
    return true;
}

std::uint64_t DatabaseLobbyStore::GetOpeningAccountCeiling(const LobbyStoreContents& contents)
{
    return std::min(contents.m_NextAccountNumber + kAccountBlock, kNumberEnd);
}

std::uint64_t DatabaseLobbyStore::GetOpeningLobbyCeiling(const LobbyStoreContents& contents)
{
    return std::min(contents.m_NextLobbyNumber + kLobbyBlock, kNumberEnd);
}

void DatabaseLobbyStore::Adopt(LobbyStoreContents contents, std::uint64_t accountCeiling,
                               std::uint64_t lobbyCeiling)
{
    for (LobbyAccount& account : contents.m_Accounts) {
        const std::uint32_t number = account.m_AccountNumber;
        m_Accounts.emplace(number, std::move(account));
    }
    m_Friendships.insert(contents.m_Friendships.begin(), contents.m_Friendships.end());
    m_UserIdTag = contents.m_UserIdTag;
    m_AccountNumbers.m_Next = contents.m_NextAccountNumber;
    m_AccountNumbers.m_Confirmed = accountCeiling;
    m_LobbyNumbers.m_Next = contents.m_NextLobbyNumber;
    m_LobbyNumbers.m_Confirmed = lobbyCeiling;
    m_Writer = std::make_unique<LobbyStoreWriter>(
        m_Label, [this] { RecoverConnection(); }, [this] { CheckIdleConnection(); });
    m_Reserver = std::make_unique<LobbyStoreWriter>(m_Label, [this] { RecoverReserverConnection(); });
}

void DatabaseLobbyStore::SetLostHandler(LostHandler handler)
{
    std::lock_guard<std::mutex> lock(m_LostMutex);
    m_LostHandler = std::move(handler);
}

void DatabaseLobbyStore::ReportLost(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_LostMutex);
    if (m_FlgLostReported || !m_LostHandler) return;
    m_FlgLostReported = true;
    m_LostHandler(reason);
}

void DatabaseLobbyStore::StopWriter()
{
    m_Reserver.reset();
    m_Writer.reset();
}

void DatabaseLobbyStore::Post(LobbyStoreWriter::Write write)
{
    m_Writer->Post(std::move(write));
}

void DatabaseLobbyStore::WhenStored(std::function<void(bool stored)> stored)
{
    // The writer runs in order: this runs once every write before it is in.
    Post([stored = std::move(stored)](std::string&) {
        stored(true);
        return true;
    });
}

bool DatabaseLobbyStore::WaitUntilWritten(std::chrono::milliseconds timeout)
{
    if (m_Writer == nullptr) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now()),
                        std::chrono::milliseconds{0});
    };
    return m_Writer->WaitUntilWritten(left()) && m_Reserver->WaitUntilWritten(left());
}

std::uint64_t DatabaseLobbyStore::GetRetriedWriteCount() const
{
    return m_Writer == nullptr ? 0 : m_Writer->GetRetriedWriteCount() + m_Reserver->GetRetriedWriteCount();
}

std::optional<std::uint32_t> DatabaseLobbyStore::TakeNumbers(Sequence& sequence, std::uint64_t count)
{
    std::lock_guard<std::mutex> lock(m_SequenceMutex);
    if (count == 0) return std::nullopt;
    const std::uint64_t first = sequence.m_Next;
    const bool taken = first + count <= sequence.m_Confirmed;
    if (taken) sequence.m_Next += count;
    // The next block is asked for while this one still serves, and is large
    // enough for the caller's next request as well.
    const std::uint64_t want = std::max(sequence.m_Block / 2, count);
    if (sequence.m_Confirmed - sequence.m_Next < want && !sequence.m_FlgRaising &&
        sequence.m_Confirmed < kNumberEnd) {
        sequence.m_FlgRaising = true;
        const std::uint64_t ceiling = std::min(sequence.m_Next + std::max(sequence.m_Block, 2 * count), kNumberEnd);
        Sequence* raised = &sequence;
        m_Reserver->Post([this, raised, ceiling](std::string& error) {
            if (!WriteReservation(raised->m_Name, ceiling, error)) return false;
            std::lock_guard<std::mutex> confirmLock(m_SequenceMutex);
            raised->m_Confirmed = std::max(raised->m_Confirmed, ceiling);
            raised->m_FlgRaising = false;
            return true;
        });
    }
    if (!taken) return std::nullopt;
    return static_cast<std::uint32_t>(first);
}

std::optional<std::uint32_t> DatabaseLobbyStore::CreateAccount(std::vector<std::uint8_t> salt,
                                                               std::vector<std::uint8_t> keyHash,
                                                               std::string personaName)
{
    LobbyAccount account;
    account.m_Salt = std::move(salt);
    account.m_KeyHash = std::move(keyHash);
    account.m_PersonaName = std::move(personaName);
    std::string error;
    if (!CheckAccountFields(account, error)) return std::nullopt;
    {
        // The row's own transaction raises the sequence above it: nothing to
        // wait for here.
        std::lock_guard<std::mutex> lock(m_SequenceMutex);
        if (m_AccountNumbers.m_Next >= kNumberEnd) return std::nullopt;
        account.m_AccountNumber = static_cast<std::uint32_t>(m_AccountNumbers.m_Next++);
    }
    {
        std::lock_guard<std::mutex> lock(m_DataMutex);
        m_Accounts.emplace(account.m_AccountNumber, account);
    }
    const std::uint32_t number = account.m_AccountNumber;
    Post([this, account = std::move(account)](std::string& writeError) { return WriteAccount(account, writeError); });
    return number;
}

std::optional<LobbyAccount> DatabaseLobbyStore::FindAccount(std::uint32_t accountNumber) const
{
    std::lock_guard<std::mutex> lock(m_DataMutex);
    const auto found = m_Accounts.find(accountNumber);
    if (found == m_Accounts.end()) return std::nullopt;
    return found->second;
}

std::vector<LobbyAccount> DatabaseLobbyStore::ListAccounts() const
{
    std::lock_guard<std::mutex> lock(m_DataMutex);
    std::vector<LobbyAccount> accounts;
    accounts.reserve(m_Accounts.size());
    for (const auto& [number, account] : m_Accounts) accounts.push_back(account);
    return accounts;
}

bool DatabaseLobbyStore::SetPersonaName(std::uint32_t accountNumber, std::string_view personaName)
{
    std::lock_guard<std::mutex> lock(m_DataMutex);
    const auto found = m_Accounts.find(accountNumber);
    if (found == m_Accounts.end() || !IsStorablePersonaName(personaName)) return false;
    if (found->second.m_PersonaName == personaName) return true;
    found->second.m_PersonaName = std::string(personaName);
    Post([this, accountNumber, name = found->second.m_PersonaName](std::string& error) {
        return WritePersonaName(accountNumber, name, error);
    });
    return true;
}

bool DatabaseLobbyStore::AddFriendship(std::uint32_t a, std::uint32_t b)
{
    std::lock_guard<std::mutex> lock(m_DataMutex);
    if (a == b || !IsKnown(a) || !IsKnown(b)) return false;
    const LobbyFriendship pair = OrderPair(a, b);
    if (!m_Friendships.insert(pair).second) return false;
    Post([this, pair](std::string& error) { return WriteFriendship(pair, true, error); });
    return true;
}

bool DatabaseLobbyStore::RemoveFriendship(std::uint32_t a, std::uint32_t b)
{
    const LobbyFriendship pair = OrderPair(a, b);
    std::lock_guard<std::mutex> lock(m_DataMutex);
    if (a == b || m_Friendships.erase(pair) == 0) return false;
    Post([this, pair](std::string& error) { return WriteFriendship(pair, false, error); });
    return true;
}

bool DatabaseLobbyStore::AreFriends(std::uint32_t a, std::uint32_t b) const
{
    std::lock_guard<std::mutex> lock(m_DataMutex);
    return m_Friendships.count(OrderPair(a, b)) != 0;
}

std::vector<LobbyFriendship> DatabaseLobbyStore::ListFriendships() const
{
    std::lock_guard<std::mutex> lock(m_DataMutex);
    return {m_Friendships.begin(), m_Friendships.end()};
}

std::optional<std::uint32_t> DatabaseLobbyStore::ReserveLobbyNumbers(std::uint32_t count)
{
    return TakeNumbers(m_LobbyNumbers, count);
}

} // namespace middleware::client::lobby

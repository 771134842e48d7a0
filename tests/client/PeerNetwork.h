#pragma once

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/EnetPeerTransport.h"
#include "middleware/client/FixedPeerDirectory.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace middleware::client::test {

// Every warning of every client in the process, for the tests that count
// log lines (the warning hook is a plain function).
class ClientWarnings {
public:
    static void Record(int, const char* text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().emplace_back(text);
    }
    static std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<std::string> lines;
        lines.swap(Lines());
        return lines;
    }
    static std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& part)
    {
        std::size_t count = 0;
        for (const std::string& line : lines) count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

// One message as a test keeps it.
struct Received {
    std::uint64_t m_Sender;
    int m_Channel;
    std::vector<std::uint8_t> m_Data;
    PeerDelivery m_Delivery;
};

// A client with its session callbacks recorded and its messages collected
// at each pump, on the test's thread.
class PeerProbe {
public:
    explicit PeerProbe(std::unique_ptr<PeerTransport> transport)
        : m_Client(std::make_unique<Client>(std::move(transport)))
    {
        m_Client->SetWarningMessageHook(&ClientWarnings::Record);
        m_OnRequest = std::make_unique<ClientCallback<SessionRequest>>(
            m_Client->Callbacks(), [this](const SessionRequest& request) {
                m_Requests.push_back(request.m_Identity.m_SteamId);
                if (m_FlgAutoAccept) m_Client->NetworkingMessages().AcceptSessionWithUser(request.m_Identity);
            });
        m_OnFailed = std::make_unique<ClientCallback<SessionFailed>>(
            m_Client->Callbacks(), [this](const SessionFailed& failed) { m_Failures.push_back(failed); });
    }
    ~PeerProbe()
    {
        m_OnRequest.reset();
        m_OnFailed.reset();
    }

    Client& GetClient() { return *m_Client; }
    std::uint64_t Id() const { return m_Client->User().GetSteamID(); }

    int Send(std::uint64_t to, int channel, const std::vector<std::uint8_t>& data,
             int flags = ClientNetworkingMessages::kSendFlagsReliableNoNagle)
    {
        return m_Client->NetworkingMessages().SendMessageToUser(NetworkingIdentity::FromSteamId(to), data.data(),
                                                                static_cast<std::uint32_t>(data.size()), flags,
                                                                channel);
    }
    bool Accept(std::uint64_t from)
    {
        return m_Client->NetworkingMessages().AcceptSessionWithUser(NetworkingIdentity::FromSteamId(from));
    }
    bool Close(std::uint64_t with)
    {
        return m_Client->NetworkingMessages().CloseSessionWithUser(NetworkingIdentity::FromSteamId(with));
    }
    int State(std::uint64_t with) const
    {
        return m_Client->NetworkingMessages().GetSessionConnectionInfo(NetworkingIdentity::FromSteamId(with));
    }

    // Pumps, then collects the messages of every channel when collecting.
    void Pump()
    {
        m_Client->RunCallbacks();
        if (!m_FlgCollect) return;
        for (int channel = 0; channel < ClientNetworkingMessages::kChannelCount; ++channel) {
            std::unique_ptr<PeerMessage> messages[16];
            int count = 0;
            while ((count = m_Client->NetworkingMessages().ReceiveMessagesOnChannel(channel, messages, 16)) > 0) {
                for (int i = 0; i < count; ++i) {
                    m_Received.push_back({messages[i]->m_Sender.m_SteamId, messages[i]->m_Channel,
                                          std::move(messages[i]->m_Data), messages[i]->m_Delivery});
                    messages[i].reset();
                }
            }
        }
    }

    std::vector<std::vector<std::uint8_t>> ReceivedFrom(std::uint64_t sender, int channel) const
    {
        std::vector<std::vector<std::uint8_t>> data;
        for (const Received& message : m_Received) {
            if (message.m_Sender == sender && message.m_Channel == channel) data.push_back(message.m_Data);
        }
        return data;
    }

    bool m_FlgAutoAccept = false;
    bool m_FlgCollect = true;
    std::vector<std::uint64_t> m_Requests;
    std::vector<SessionFailed> m_Failures;
    std::vector<Received> m_Received;

private:
    std::unique_ptr<Client> m_Client;
    std::unique_ptr<ClientCallback<SessionRequest>> m_OnRequest;
    std::unique_ptr<ClientCallback<SessionFailed>> m_OnFailed;
};

// Several probes on one transport kind. Add every client, then Start.
class PeerNetwork {
public:
    virtual ~PeerNetwork() = default;

    virtual void Add(std::uint32_t account, const std::string& name) = 0;
    // A client whose transport is down or logged off.
    virtual void AddLoggedOff(std::uint32_t account) = 0;
    virtual void Start() = 0;
    virtual const char* Name() const = 0;
    // The network's clock in milliseconds.
    virtual std::int64_t NowMs() const = 0;

    PeerProbe& operator[](std::size_t index) { return *m_Probes.at(index); }
    // The client and its transport go, as when its program ends.
    void Remove(std::size_t index) { m_Probes.at(index).reset(); }

    // Pumps every client until the condition holds; false when the bound
    // passed first.
    bool StepUntil(const std::function<bool()>& condition)
    {
        for (int step = 0; step < kMaxSteps; ++step) {
            PumpAll();
            if (condition()) return true;
            Advance();
        }
        return false;
    }
    // Keeps pumping for a stretch of the network's time (for what must not happen).
    void RunFor(int milliseconds)
    {
        for (int step = 0; step < milliseconds; ++step) {
            PumpAll();
            Advance();
        }
        PumpAll();
    }

protected:
    static constexpr int kMaxSteps = 20000; // 20 s of the network's time

    // One millisecond of the network's time.
    virtual void Advance() = 0;

    void PumpAll()
    {
        for (const auto& probe : m_Probes) {
            if (probe) probe->Pump();
        }
    }

    std::vector<std::unique_ptr<PeerProbe>> m_Probes;
};

// Clients on an in-process hub: delivery follows the hub's clock.
class HubNetwork final : public PeerNetwork {
public:
    // The clients go before the hub they are on.
    ~HubNetwork() override { m_Probes.clear(); }

    void Add(std::uint32_t account, const std::string& name) override { AddClient(account, name, true); }
    void AddLoggedOff(std::uint32_t account) override { AddClient(account, "off", false); }
    void Start() override {}
    const char* Name() const override { return "hub"; }
    std::int64_t NowMs() const override { return m_Hub.NowMs(); }

    ClientHub& Hub() { return m_Hub; }

private:
    void AddClient(std::uint32_t account, const std::string& name, bool loggedOn)
    {
        const std::uint64_t id = MakeUserId(account);
        m_Probes.push_back(std::make_unique<PeerProbe>(m_Hub.CreateTransport(id, name)));
        m_Hub.SetLoggedOn(id, loggedOn);
        for (const auto& other : m_Probes) {
            if (other->Id() == id) continue;
            m_Hub.SetLinkConditions(id, other->Id(), {.m_DelayMs = 20});
            m_Hub.SetLinkConditions(other->Id(), id, {.m_DelayMs = 20});
        }
    }
    void Advance() override { m_Hub.AdvanceMs(1); }

    ClientHub m_Hub;
};

// Clients on ENet hosts on 127.0.0.1, each with a fixed directory of the
// others. Delivery follows real time.
class EnetNetwork final : public PeerNetwork {
public:
    static constexpr std::uint32_t kLoopback = 0x7F000001;

    void Add(std::uint32_t account, const std::string& name) override
    {
        const std::uint64_t id = MakeUserId(account);
        auto transport = std::make_unique<EnetPeerTransport>(id, name, PeerEndpoint{kLoopback, 0}, m_Directory);
        m_Directory->Add(id, {kLoopback, transport->GetBoundPort()});
        m_Transports.push_back(std::move(transport));
    }
    void AddLoggedOff(std::uint32_t account) override
    {
        // The port of another client is taken: the host stays down.
        const std::uint16_t taken = m_Transports.empty() ? 0 : m_Transports.front()->GetBoundPort();
        const std::uint64_t id = MakeUserId(account);
        m_Transports.push_back(
            std::make_unique<EnetPeerTransport>(id, "off", PeerEndpoint{kLoopback, taken}, m_Directory));
    }
    // The directory is complete before any service thread starts.
    void Start() override
    {
        for (auto& transport : m_Transports) m_Probes.push_back(std::make_unique<PeerProbe>(std::move(transport)));
        m_Transports.clear();
    }
    const char* Name() const override { return "enet"; }
    std::int64_t NowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    std::shared_ptr<FixedPeerDirectory> Directory() { return m_Directory; }

private:
    void Advance() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

    std::shared_ptr<FixedPeerDirectory> m_Directory = std::make_shared<FixedPeerDirectory>();
    std::vector<std::unique_ptr<EnetPeerTransport>> m_Transports;
};

// "hub" or "enet".
inline std::unique_ptr<PeerNetwork> MakePeerNetwork(const std::string& kind)
{
    if (kind == "hub") return std::make_unique<HubNetwork>();
    return std::make_unique<EnetNetwork>();
}

inline std::vector<std::uint8_t> MakeBytes(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    return bytes;
}

} // namespace middleware::client::test

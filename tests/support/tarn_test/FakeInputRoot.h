#pragma once

#include <utility>

#include "app/input/InputRootBase.h"
#include "halde/HdRefCountablePtr.h"
#include "tarn_test/FakeInputNode.h"

namespace tarn_test {

// A platform input root for tests: its status is set by the test, and each
// poll refreshes the Inputs of its FakeInputNode, as a platform poll does.
class FakeInputRoot final : public application::InputRootBase {
public:
    explicit FakeInputRoot(int status = kStatusReady, int deviceCount = 2)
        : m_Status(status), m_Node(halde::MakeRefCounted<FakeInputNode>(deviceCount))
    {
    }

    FakeInputNode& GetFakeNode() const { return *m_Node; }
    void SetStatus(int status) { m_Status = status; }
    // Without a node the root is never ready.
    void DropNode() { m_Node = nullptr; }

    int GetPollCount() const { return m_PollCount; }
    int GetArrivalCount() const { return m_ArrivalCount; }
    int GetRemovalCount() const { return m_RemovalCount; }

    int GetStatus() const override { return m_Status; }
    bool IsReady() const override { return m_Status != kStatusNotReady && m_Node; }
    halde::HdRefCountablePtr<application::InputNode> GetNode(int which) override
    {
        if (which != 0) return nullptr;
        return m_Node;
    }
    std::pair<int, int> GetCoinMode() const override { return m_CoinMode; }
    void SetCoinMode(int first, int second) override { m_CoinMode = {first, second}; }
    void SetSeparateCoinSlot(bool /*separate*/) override {}
    bool PlatformQuery() override { return false; }
    void StepFrame() override { Poll(); }
    void StepExtraFrame() override { Poll(); }
    void PlatformNotify(int /*value*/) override {}
    void OnDeviceArrived() override { ++m_ArrivalCount; }
    void OnDeviceRemoved() override { ++m_RemovalCount; }

private:
    void Poll()
    {
        ++m_PollCount;
        if (m_Node) m_Node->Update();
    }

    int m_Status;
    halde::HdRefCountablePtr<FakeInputNode> m_Node;
    std::pair<int, int> m_CoinMode{0, 0};
    int m_PollCount = 0;
    int m_ArrivalCount = 0;
    int m_RemovalCount = 0;
};

} // namespace tarn_test

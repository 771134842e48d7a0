#pragma once

#include <array>
#include <cstdint>

#include "app/input/CustomInputNode.h"
#include "app/input/Input.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class InputRoot;

// The online layer's synchronised input node: two devices whose words are the
// synchronised action words of players 0 and 1, read by the Inputs of ports
// -2 and -3. The input root steps it every frame (and in every catch-up
// pass), before the input hooks. Inside a synchronised match (in a room whose
// game sync runs) each step publishes the words its source gives for the
// sync frame being simulated; outside one, or without a source, both words
// are 0. There is no rollback session in this program yet to be the source;
// the sync test feeds recorded words through the same place.
class SyncInputNode final : public CustomInputNode {
public:
    static constexpr int kDeviceCount = 2;

    // The synchronised words of both players at a sync frame.
    class Source {
    public:
        virtual ~Source() = default;
        virtual std::array<std::uint32_t, kDeviceCount> GetSyncWords(std::int32_t syncFrame) = 0;
    };

    // Makes a node, installs it as the root's synchronised node (releasing
    // any earlier one) and gives its Inputs the ports -2 and -3.
    static halde::HdRefCountablePtr<SyncInputNode> Install(InputRoot& root);

    int GetDeviceCount() override { return kDeviceCount; }
    std::uint32_t GetButtons(int id) override;
    bool ConsumeCredit(int /*id*/) override { return false; }
    bool GetFlagA() override { return false; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int /*id*/) override { return 0; }
    int GetCreditCount(int /*id*/) override { return 0; }
    int GetCounter(int /*id*/) override { return 0; }
    // Only the local player's device rumbles; outside a match there is none.
    void Rumble(int /*strength*/, int /*id*/) override {}
    void StopRumble(int /*id*/) override {}
    bool IsConnected(int /*id*/) override { return true; }
    int GetDeviceKind(int /*id*/) override { return InputRootConstants::kDeviceKindXInputPad; }
    int GetLastCode(int /*id*/, int /*mode*/) override { return 0; }
    const std::uint8_t* GetRawState(int /*id*/, int /*mode*/) override { return nullptr; }

    // The caller keeps the source alive; null takes it away.
    void SetSource(Source* source) noexcept { m_Source = source; }

    void OnInputFrame(InputRoot& root) override;
    void OnExtraFrame(InputRoot& root) override;

private:
    // Takes this sync frame's words, then refreshes the Inputs.
    void PublishSyncWords();

    Source* m_Source = nullptr;
    // The synchronised action words of players 0 and 1.
    std::array<std::uint32_t, kDeviceCount> m_SyncWords{};
};

} // namespace application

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
// -2 and -3 (device ids 0 and 1). The input root steps it every frame, before
// the input hooks: it takes the local player's word from the local user's
// Input, hands it to its source's per-frame step (the rollback session's)
// unless the source is re-simulating frames, and then refreshes both Inputs
// from the source's synchronised words. A catch-up pass only refreshes the
// Inputs, so each re-simulated frame reads the words the source published
// for it. Rumbles, the controller style and the user id of the local
// player's device are those of the local user's own device; the remote
// player's device has none. Without a source both words are 0.
class SyncInputNode final : public CustomInputNode {
public:
    static constexpr int kDeviceCount = 2;
    using Words = std::array<std::uint32_t, kDeviceCount>;

    // What drives the node: the match layer over its rollback session in the
    // program, recorded words in the sync test. The defaults answer as a
    // source without a local player.
    class Source {
    public:
        virtual ~Source() = default;
        // The Input the local player plays on this frame; none without.
        virtual halde::HdRefCountablePtr<Input> FindLocalUserInput() { return nullptr; }
        // The device (0 or 1) of the local player; -1 for none.
        virtual int GetLocalDevice() const { return -1; }
        // Whether the local player's device may rumble.
        virtual bool IsVibrationEnabled() const { return false; }
        // While true the per-frame step is left out: the frames run are
        // re-simulations of frames already stepped.
        virtual bool IsRollingBack() const { return false; }
        // The per-frame step with the local player's action word (0 without
        // a local Input).
        virtual void StepFrame(std::uint32_t localWord) = 0;
        // The synchronised words of players 0 and 1 for the frame simulated
        // now.
        virtual Words GetSyncWords() const = 0;
    };

    ~SyncInputNode() override;

    // Makes a node, installs it as the root's synchronised node (releasing
    // any earlier one) and gives its Inputs of devices 0 and 1 the ports -2
    // and -3.
    static halde::HdRefCountablePtr<SyncInputNode> Install(InputRoot& root);

    int GetDeviceCount() override { return kDeviceCount; }
    std::uint32_t GetButtons(int id) override;
    bool ConsumeCredit(int /*id*/) override { return false; }
    bool GetFlagA() override { return false; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int /*id*/) override { return 0; }
    int GetCreditCount(int /*id*/) override { return 0; }
    int GetCounter(int /*id*/) override { return 0; }
    void Rumble(int strength, int id) override;
    void StopRumble(int id) override;
    bool IsConnected(int /*id*/) override { return true; }
    int GetDeviceKind(int /*id*/) override { return InputRootConstants::kDeviceKindXInputPad; }
    int GetControllerStyle(int id) override;
    int GetLastCode(int /*id*/, int /*mode*/) override { return 0; }
    const std::uint8_t* GetRawState(int /*id*/, int /*mode*/) override { return nullptr; }
    int ResolveUserID(int id, int port) override;

    // The caller keeps the source alive; null takes it away.
    void SetSource(Source* source) noexcept { m_Source = source; }
    Source* GetSource() const noexcept { return m_Source; }
    // The local user's Input as the last frame step found it.
    const halde::HdRefCountablePtr<Input>& GetLocalInput() const noexcept { return m_LocalInput; }

    void OnInputFrame(InputRoot& root) override;
    void OnExtraFrame(InputRoot& root) override;

private:
    // The local user's Input and its node when `id` is the local player's
    // device; null otherwise.
    InputNode* FindLocalOwner(int id) const;

    Source* m_Source = nullptr;
    // Refreshed every frame step.
    halde::HdRefCountablePtr<Input> m_LocalInput;
};

} // namespace application

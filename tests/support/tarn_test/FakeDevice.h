#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halde/platform/DeviceBase.h"
#include "tarn_test/FakeDeviceResources.h"

namespace tarn_test {

// The state of the device at one draw: what drawing tests check.
struct FakeDraw {
    static constexpr int kRegisterCount = 256;
    using Registers = std::array<std::array<float, 4>, kRegisterCount>;

    int m_PrimitiveKind = 0;
    int m_FirstVertex = 0;
    int m_VertexCount = 0;
    std::uint64_t m_DepthStencilWord = 0;
    std::uint32_t m_BlendWord = 0;
    std::uint32_t m_ColourWriteWord = 0;
    std::array<halde::platform::TexturePtr, 8> m_Textures; // null: the stage is empty
    halde::platform::RenderTargetPtr m_RenderTarget;        // null: the frame target
    halde::platform::VertexBufferPtr m_VertexBuffer;
    int m_Stride = 0;
    halde::platform::ShaderPtr m_VertexShader;
    halde::platform::ShaderPtr m_PixelShader;
    halde::HdViewport m_Viewport;
    std::optional<halde::HdScissorRect> m_Scissor;
    Registers m_VertexConstants{};
    Registers m_PixelConstants{};
    // The bytes of the vertices the draw reads (from the first vertex on).
    std::vector<std::uint8_t> m_Vertices;
};

// A scripted, recording device for tests of code that drives the device's
// life cycle or draws without needing pixels. It records the calls that
// matter (scene, present, clears, draws) with the device's state at each
// draw, keeps real memory behind its resources, and plays a simple
// device-loss script: after Lose(n) the checks answer "lost" n times, then
// "not reset" until CheckAndReset resets. The life-cycle operations are safe
// from the main and the game thread at once; drawing runs on one thread.
class FakeDevice : public halde::platform::DeviceBase {
public:
    FakeDevice() = default;

    // --- Script -----------------------------------------------------------
    // The next PumpMessage returns the quit message with this value.
    void PostQuit(int value);
    // PumpMessage returns the quit message with this value on its pump-th call.
    void QuitAfterPumps(int pumps, int value);
    void Lose(int lostChecks);
    // CheckAndReset and CheckCooperativeLevel fail (the quit message -1 is
    // posted, as a real device does).
    void FailChecks();
    void SignalDeviceArrival() { m_FlgArrival = true; }
    void SignalDeviceRemoval() { m_FlgRemoval = true; }
    void SetModeChangePending(bool pending) { m_FlgModeChangePending = pending; }
    void SetWindowSizeChangePending(bool pending) { m_FlgWindowSizePending = pending; }
    void SetExclusiveFullScreen(bool exclusive) { m_FlgExclusive = exclusive; }
    // Every creation answers the placeholder, as a device out of memory does.
    void FailCreations(bool fail) { m_FlgFailCreations = fail; }

    // --- Records ----------------------------------------------------------
    // Names of the recorded calls in order: "BeginScene", "EndScene",
    // "Present", "Clear", "DrawPrimitive".
    std::vector<std::string> TakeCalls();
    std::vector<halde::HdClearRecord> GetClears() const;
    // The render target each clear cleared (null: the frame target).
    std::vector<halde::platform::RenderTargetPtr> GetClearTargets() const;
    std::vector<FakeDraw> GetDraws() const;
    std::vector<FakeDraw> TakeDraws();
    int GetPresentCount() const { return m_PresentCount; }
    int GetPumpCount() const { return m_PumpCount; }
    int GetResetCount() const { return m_ResetCount; }
    int GetApplyDisplayChangeCount() const { return m_ApplyCount; }
    int GetReapplyWindowCount() const { return m_ReapplyCount; }
    int GetCreatedResourceCount() const { return m_CreatedCount; }
    // The state as it stands now.
    std::uint64_t GetDepthStencilWord() const { return m_DepthStencilWord; }
    std::uint32_t GetBlendWord() const { return m_BlendWord; }
    std::uint32_t GetColourWriteWord() const { return m_ColourWriteWord; }
    halde::platform::TexturePtr GetBoundTexture(int stage) const;
    halde::platform::RenderTargetPtr GetBoundRenderTarget() const { return m_RenderTarget; }
    const halde::HdViewport& GetViewport() const override { return m_Viewport; }
    std::optional<halde::HdScissorRect> GetScissor() const { return m_Scissor; }
    const FakeDraw::Registers& GetVertexConstants() const { return m_VertexConstants; }
    const FakeDraw::Registers& GetPixelConstants() const { return m_PixelConstants; }
    int GetRequestedWindowWidth() const { return m_RequestedWidth; }
    int GetRequestedWindowHeight() const { return m_RequestedHeight; }

    // --- DeviceBase -------------------------------------------------------
    bool PumpMessage() override;
    int GetExitCode() const override { return m_ExitCode; }
    bool TakeDeviceArrival() override { return m_FlgArrival.exchange(false); }
    bool TakeDeviceRemoval() override { return m_FlgRemoval.exchange(false); }
    int CheckAndReset() override;
    int CheckCooperativeLevel() override;
    const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const override;
    int GetMaxTextureSize() const override { return m_MaxTextureSize; }
    void SetMaxTextureSize(int size) { m_MaxTextureSize = size; }
    void RequestWindowSize(int width, int height) override;
    int GetFrameWidth() const override { return 1280; }
    int GetFrameHeight() const override { return 720; }
    void* GetNativeDevice() const override { return nullptr; }

    halde::platform::TexturePtr CreateTexture(int width, int height, int levels, int colourFormat,
                                              std::uint32_t samplerWord) override;
    halde::platform::TexturePtr CreateDynamicTexture(int width, int height, int colourFormat, std::uint32_t samplerWord,
                                                     bool noDiscard) override;
    halde::platform::TexturePtr CreateTextureFromMemory(const void* bytes, std::size_t size,
                                                        std::uint32_t samplerWord) override;
    halde::platform::TexturePtr CloneTexture(halde::platform::TextureBase& texture, std::uint32_t samplerWord) override;
    halde::platform::RenderTargetPtr CreateRenderTarget(int width, int height, int surfaceCount, int colourFormat,
                                                        int depthFormat) override;
    halde::platform::VertexBufferPtr CreateVertexBuffer(int size) override;
    halde::platform::VertexBufferPtr CreateDynamicVertexBuffer(int size) override;
    halde::platform::ShaderPtr CreateVertexShader(std::span<const halde::HdVertexElement> format,
                                                  std::string_view code) override;
    halde::platform::ShaderPtr CreatePixelShader(std::string_view code) override;

    void BeginScene() override;
    void EndScene() override { Record("EndScene"); }
    int Present() override;

    void SetViewport(const halde::HdViewport& viewport) override;
    void SetScissor(const halde::HdScissorRect* rect) override;
    void SetDepthStencilState(std::uint64_t word) override { m_DepthStencilWord = word; }
    void SetBlendState(std::uint32_t word) override { m_BlendWord = word; }
    void SetColourWriteState(std::uint32_t word) override { m_ColourWriteWord = word; }

    void SetTexture(int stage, halde::platform::TextureBase* texture) override;
    void SetRenderTarget(halde::platform::RenderTargetBase* target) override;
    void SetVertexBuffer(halde::platform::VertexBufferBase* buffer, int stride) override;
    void SetVertexShader(halde::platform::ShaderBase* shader) override;
    void SetPixelShader(halde::platform::ShaderBase* shader) override;

    void SetVertexShaderMatrices(int firstRegister, const float* floats, int matrixCount) override;
    void SetPixelShaderMatrices(int firstRegister, const float* floats, int matrixCount) override;
    void SetVertexShaderConstants(int firstRegister, const float* floats, int vectorCount) override;
    void SetPixelShaderConstants(int firstRegister, const float* floats, int vectorCount) override;

    int DrawPrimitive(int primitiveKind, int firstVertex, int vertexCount) override;
    void Clear(const halde::HdClearRecord& record) override;
    // The frame target has a stencil plane; a target has one when its depth
    // format is D24S8.
    const halde::platform::RenderTargetBase* GetRenderTargetWithoutStencil() const override;

    bool IsModeChangeRequested() const override { return false; }
    void RequestDisplayMode(int) override {}
    void ClearModeChangeRequest() override {}
    int GetRequestedDisplayMode() const override { return 0; }
    void SetPaused(bool paused) override { m_FlgPaused = paused; }
    void SetPauseRequested(bool requested) override { m_FlgPauseRequested = requested; }
    bool IsPaused() const override { return m_FlgPaused; }
    bool IsPauseRequested() const override { return m_FlgPauseRequested; }
    bool IsModeChangePending() const override { return m_FlgModeChangePending; }
    void ApplyDisplayChange() override;
    bool IsWindowSizeChangePending() const override { return m_FlgWindowSizePending; }
    bool IsExclusiveFullScreen() const override { return m_FlgExclusive; }
    int GetBestDisplaySize() const override { return 8; }
    std::uint32_t GetSupportedDisplaySizes() const override { return 0xD0; }
    void ReapplyWindow() override { ++m_ReapplyCount; }

    // The fake's context is only an owner: it starts with the thread that
    // made the fake, as a real device's does. An acquire while another
    // thread holds it is refused and counted.
    void AcquireContext() override;
    void ReleaseContext() override;
    ContextOwner GetContextOwner() const override;
    bool IsContextHeldByThisThread() const override;
    // Script: a thread that is none of the test's holds the context.
    void HoldContextElsewhere();
    int GetRefusedAcquireCount() const { return m_RefusedAcquires; }
    void SimulateDeviceLoss(int lostChecks) override { Lose(lostChecks); }

    // --- What the fake resources' Bind calls ---
    void NoteTextureBound(int stage, halde::platform::TextureBase* texture);
    void NoteRenderTargetBound(halde::platform::RenderTargetBase* target);
    void NoteVertexBufferBound(FakeVertexBuffer* buffer, int stride);
    void NoteShaderBound(FakeShader* shader);

private:
    enum class State { kUsable, kLost, kNotReset, kFailed };

    void Record(std::string call);
    int Check(bool reset);
    bool CountCreation();
    static void StoreConstants(FakeDraw::Registers& registers, int firstRegister, const float* floats, int count);

    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<halde::HdClearRecord> m_Clears;
    std::vector<halde::platform::RenderTargetPtr> m_ClearTargets;
    std::vector<FakeDraw> m_Draws;
    State m_State = State::kUsable;
    int m_LostChecksLeft = 0;
    std::atomic<bool> m_FlgQuitPosted{false};
    std::atomic<int> m_QuitValue{0};
    std::atomic<int> m_ExitCode{0};
    std::atomic<bool> m_FlgArrival{false};
    std::atomic<bool> m_FlgRemoval{false};
    std::atomic<bool> m_FlgPaused{false};
    std::atomic<bool> m_FlgPauseRequested{false};
    std::atomic<bool> m_FlgModeChangePending{false};
    std::atomic<bool> m_FlgWindowSizePending{false};
    std::atomic<bool> m_FlgExclusive{false};
    const std::thread::id m_MainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> m_ContextOwner{std::this_thread::get_id()};
    std::atomic<bool> m_FlgContextHeldElsewhere{false};
    std::atomic<int> m_RefusedAcquires{0};
    std::atomic<int> m_MaxTextureSize{8192};
    std::atomic<bool> m_FlgFailCreations{false};
    std::atomic<int> m_PresentCount{0};
    std::atomic<int> m_PumpCount{0};
    std::atomic<int> m_QuitAfterPumps{-1};
    std::atomic<int> m_ResetCount{0};
    std::atomic<int> m_ApplyCount{0};
    std::atomic<int> m_ReapplyCount{0};
    std::atomic<int> m_CreatedCount{0};
    std::atomic<int> m_RequestedWidth{0};
    std::atomic<int> m_RequestedHeight{0};

    // Drawing state (one thread).
    std::uint64_t m_DepthStencilWord = 0;
    std::uint32_t m_BlendWord = 0x200020;
    std::uint32_t m_ColourWriteWord = 31;
    std::array<halde::platform::TexturePtr, 8> m_Textures;
    halde::platform::RenderTargetPtr m_RenderTarget;
    halde::platform::VertexBufferPtr m_VertexBuffer;
    FakeVertexBuffer* m_FakeVertexBuffer = nullptr;
    int m_Stride = 0;
    halde::platform::ShaderPtr m_VertexShader;
    halde::platform::ShaderPtr m_PixelShader;
    halde::HdViewport m_Viewport{0.0f, 1.0f, 1280, 720, 0, 0};
    std::optional<halde::HdScissorRect> m_Scissor;
    FakeDraw::Registers m_VertexConstants{};
    FakeDraw::Registers m_PixelConstants{};
};

} // namespace tarn_test

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <epoxy/gl.h>

#include "halde/HdDeviceTypes.h"
#include "halde/HdStateWords.h"
#include "halde/platform/AuxVertexBuffer.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/DisplayModes.h"
#include "halde/platform/FrameTarget.h"
#include "halde/platform/GlContext.h"
#include "halde/platform/GlProgramCache.h"
#include "halde/platform/PShaderImpl.h"
#include "halde/platform/RenderTargetImpl.h"
#include "halde/platform/SimpleWindow.h"
#include "halde/platform/VShaderImpl.h"

namespace halde::platform {

// The graphics device on OpenGL 3.3 core through SDL2 (window, context,
// events) and libepoxy (functions).
//
// The game draws into an off-screen frame of 1280 by 720 pixels; EndScene
// copies it onto the window's back buffer, scaled to fit with its aspect kept
// and black bars where the shapes differ. Every render target keeps Direct3D's
// orientation (row 0 at the top), clip depth runs 0 to 1 and textures keep
// Direct3D byte layouts; the frame copy is the one place that flips rows for
// the window. Shader constants are register arrays (see ShaderBase).
//
// OpenGL has no device loss. The device can be told to lose itself
// (SimulateDeviceLoss), and a display change leaves it "not reset", as a
// Direct3D 9 device was after a reset with live resources: in both cases the
// next CheckAndReset runs the reset path for real (tracked objects released
// and rebuilt, newest first; default states restored).
class DeviceImpl final : public DeviceBase {
public:
    static constexpr int kFrameWidth = 1280;
    static constexpr int kFrameHeight = 720;
    static constexpr int kTextureStageCount = 8;
    static constexpr int kRegisterCount = 256;

    // Creates the window and the device on the calling thread, which then
    // holds the graphics context; null when no usable device can be made.
    static std::unique_ptr<DeviceImpl> Create(const HdDeviceDesc& desc);
    ~DeviceImpl() override;

    // The OpenGL device behind a DeviceBase, or null for another kind.
    static DeviceImpl* FromBase(DeviceBase& device);

    // --- DeviceBase ---
    bool PumpMessage() override;
    int GetExitCode() const override { return m_ExitCode.load(); }
    bool TakeDeviceArrival() override { return m_FlgDeviceArrived.exchange(false); }
    bool TakeDeviceRemoval() override { return m_FlgDeviceRemoved.exchange(false); }
    int CheckAndReset() override;
    int CheckCooperativeLevel() override;
    const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const override;
    int GetMaxTextureSize() const override;
    void RequestWindowSize(int width, int height) override;
    int GetFrameWidth() const override { return kFrameWidth; }
    int GetFrameHeight() const override { return kFrameHeight; }
    void* GetNativeDevice() const override { return m_Window.GetHandle(); }

    TexturePtr CreateTexture(int width, int height, int levels, int colourFormat, std::uint32_t samplerWord) override;
    TexturePtr CreateDynamicTexture(int width, int height, int colourFormat, std::uint32_t samplerWord,
                                    bool noDiscard) override;
    TexturePtr CreateTextureFromMemory(const void* bytes, std::size_t size, std::uint32_t samplerWord) override;
    TexturePtr CloneTexture(TextureBase& texture, std::uint32_t samplerWord) override;
    RenderTargetPtr CreateRenderTarget(int width, int height, int surfaceCount, int colourFormat,
                                       int depthFormat) override;
    VertexBufferPtr CreateVertexBuffer(int size) override;
    VertexBufferPtr CreateDynamicVertexBuffer(int size) override;
    ShaderPtr CreateVertexShader(std::span<const HdVertexElement> format, std::string_view code) override;
    ShaderPtr CreatePixelShader(std::string_view code) override;

    void BeginScene() override;
    void EndScene() override;
    int Present() override;

    void SetViewport(const HdViewport& viewport) override;
    const HdViewport& GetViewport() const override { return m_Viewport; }
    void SetScissor(const HdScissorRect* rect) override;
    void SetDepthStencilState(std::uint64_t depthStencilWord) override;
    void SetBlendState(std::uint32_t blendWord) override;
    void SetColourWriteState(std::uint32_t colourWriteWord) override;

    void SetTexture(int stage, TextureBase* texture) override;
    void SetRenderTarget(RenderTargetBase* target) override;
    void SetVertexBuffer(VertexBufferBase* buffer, int stride) override;
    void SetVertexShader(ShaderBase* shader) override;
    void SetPixelShader(ShaderBase* shader) override;

    void SetVertexShaderMatrices(int firstRegister, const float* floats, int matrixCount) override;
    void SetPixelShaderMatrices(int firstRegister, const float* floats, int matrixCount) override;
    void SetVertexShaderConstants(int firstRegister, const float* floats, int vectorCount) override;
    void SetPixelShaderConstants(int firstRegister, const float* floats, int vectorCount) override;

    int DrawPrimitive(int primitiveKind, int firstVertex, int vertexCount) override;
    void Clear(const HdClearRecord& record) override;
    const RenderTargetBase* GetRenderTargetWithoutStencil() const override;

    bool IsModeChangeRequested() const override { return m_FlgModeChangeRequested.load(); }
    void RequestDisplayMode(int mode) override;
    void ClearModeChangeRequest() override { m_FlgModeChangeRequested = false; }
    int GetRequestedDisplayMode() const override { return m_RequestedMode.load(); }
    void SetPaused(bool paused) override { m_FlgPaused = paused; }
    void SetPauseRequested(bool requested) override { m_FlgPauseRequested = requested; }
    bool IsPaused() const override { return m_FlgPaused.load(); }
    bool IsPauseRequested() const override { return m_FlgPauseRequested.load(); }
    bool IsModeChangePending() const override;
    void ApplyDisplayChange() override;
    bool IsWindowSizeChangePending() const override;
    bool IsExclusiveFullScreen() const override { return m_RequestedMode.load() == kDisplayModeExclusiveFullScreen; }
    int GetBestDisplaySize() const override;
    std::uint32_t GetSupportedDisplaySizes() const override;
    void ReapplyWindow() override;

    void AcquireContext() override;
    void ReleaseContext() override;
    ContextOwner GetContextOwner() const override;
    bool IsContextHeldByThisThread() const override;
    void SimulateDeviceLoss(int lostChecks) override;

    // --- What the resources' Bind calls ---
    void BindTextureStage(int stage, GLuint texture, std::uint32_t samplerWord);
    void BindRenderTargetSet(RenderTargetImpl& target);
    void BindVertexStream(AuxVertexBuffer* buffer, int stride);
    void BindVertexStage(VShaderImpl* shader);
    void BindPixelStage(PShaderImpl* shader);

    // --- Tests and tools ---
    // Posts the quit message with this value, as closing the window posts 0.
    void PostQuit(int value);
    // Pixels of render target 0's first surface (the frame between
    // BeginScene and EndScene), R, G, B, A per pixel, rows from the top.
    std::vector<std::uint8_t> ReadTargetPixels(int x, int y, int width, int height);
    // The same into `pixels`, whose memory stays from read to read: the
    // pixel tests read a whole frame after every frame they step, and a new
    // frame-sized buffer each time cost them about a quarter of their time.
    void ReadTargetPixels(int x, int y, int width, int height, std::vector<std::uint8_t>& pixels);
    // The window's back buffer after EndScene (before Present), R, G, B, A,
    // rows from the top of the window.
    std::vector<std::uint8_t> ReadBackBufferPixels(int& width, int& height);
    void GetBackBufferSize(int& width, int& height) const;
    // How many state words were applied (requests equal to the kept word
    // apply nothing).
    int GetStateApplyCount() const { return m_StateApplyCount; }
    int GetResetCount() const { return m_ResetCount.load(); }
    SimpleWindow& GetWindow() { return m_Window; }

private:
    enum class LossState { kUsable, kLost, kNotReset };

    // A stage's 256 constant registers with, for each, the generation of its
    // last change: programs catch up on the registers changed since they
    // last drew.
    struct ConstantBank {
        float m_Registers[kRegisterCount][4] = {};
        std::uint64_t m_ChangedAt[kRegisterCount] = {};
        std::uint64_t m_Generation = 0;
    };

    explicit DeviceImpl(const HdDeviceDesc& desc);
    bool Initialise();
    void ReadDisplayModes();
    void InstallWindowHandlers();
    void ApplyPresentParameters(int mode);
    void ApplySwapInterval();
    void UpdateBackBufferSize();

    int CheckLoss(bool reset);
    void ResetDevice();
    void RestoreDefaultStates();

    void ApplyDepthStencilWord(std::uint64_t word, bool force);
    void ApplyBlendWord(std::uint32_t word, bool force);
    void ApplyColourWriteWord(std::uint32_t word, bool force);
    void ApplySamplerWord(int stage, std::uint32_t word, bool force);
    void ApplyScissorRect();
    void ClipToTarget(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) const;
    void SetConstants(ConstantBank& bank, int firstRegister, const float* floats, int vectorCount);
    void UploadConstants(gl_detail::GlProgram& program, int stage);
    bool ApplyVertexInput(int firstVertex, int vertexCount);
    void InvalidateDrawState();

    // Initialised first and released last: SDL outlives the window and context.
    SdlVideoSession m_Sdl;
    SimpleWindow m_Window;
    std::unique_ptr<gl_detail::GlContext> m_Context;
    HdDeviceDesc m_Desc;

    std::atomic<bool> m_FlgPaused{false};
    std::atomic<bool> m_FlgPauseRequested{false};
    // The screen's modes, read on the main thread; the size queries come
    // from the game thread too.
    mutable std::mutex m_ModesMutex;
    DisplayModeInfo m_DesktopMode;
    std::vector<DisplayModeInfo> m_DisplayModes;
    DisplayModeInfo m_DisplayMode; // chosen for exclusive full screen
    std::unique_ptr<FrameTarget> m_Frame;
    std::uint8_t m_FeatureBits = 0;
    int m_MaxTextureSize = 0;
    std::atomic<int> m_ExitCode{0};
    std::atomic<bool> m_FlgQuitPosted{false};
    std::atomic<int> m_QuitValue{0};
    // Requested window size, width in the high 32 bits; 0 = none.
    std::atomic<std::uint64_t> m_RequestedWindowSize{0};
    std::atomic<bool> m_FlgModeChangeRequested{false};
    std::atomic<int> m_PreviousMode{-1};
    std::atomic<int> m_RequestedMode{kDisplayModeExclusiveFullScreen};
    std::atomic<bool> m_FlgDeviceArrived{false};
    std::atomic<bool> m_FlgDeviceRemoved{false};
    std::atomic<bool> m_FlgReapplyWindow{false};
    std::atomic<bool> m_FlgWindowGone{false};
    // The drawable's size as the main thread last read it, width high.
    std::atomic<std::uint64_t> m_BackBufferSize{0};
    std::atomic<int> m_SwapInterval{1};
    // The refusal of the swap interval is logged once.
    std::atomic<bool> m_FlgSwapIntervalRefused{false};
    std::atomic<int> m_ResetCount{0};

    std::mutex m_LossMutex;
    LossState m_LossState = LossState::kUsable;
    int m_LostChecksLeft = 0;

    // State kept on the thread that holds the context.
    std::uint64_t m_DepthStencilWord = kDefaultDepthStencilWord;
    std::uint32_t m_BlendWord = kDefaultBlendWord;
    std::uint32_t m_ColourWriteWord = kDefaultColourWriteWord;
    std::array<std::uint32_t, kTextureStageCount> m_SamplerWords{};
    std::array<GLuint, kTextureStageCount> m_Samplers{};
    GLuint m_VertexArray = 0;
    int m_StateApplyCount = 0;
    bool m_FlgScissorOn = false;
    HdScissorRect m_Scissor;
    HdViewport m_Viewport;
    HdRefCountablePtr<RenderTargetImpl> m_RenderTarget; // null: the back buffer
    HdRefCountablePtr<VShaderImpl> m_VertexShader;
    HdRefCountablePtr<PShaderImpl> m_PixelShader;
    AuxVertexBufferPtr m_VertexBuffer;
    int m_Stride = 0;
    GLuint m_CurrentProgram = 0;
    // What the vertex array was last set up from.
    std::uint64_t m_AppliedShaderSerial = 0;
    std::uint64_t m_AppliedBufferSerial = 0;
    int m_AppliedStride = -1;
    std::array<ConstantBank, 2> m_Constants; // vertex, pixel
};

} // namespace halde::platform

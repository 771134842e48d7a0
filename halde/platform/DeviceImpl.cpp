#include "halde/platform/DeviceImpl.h"

#include <chrono>
#include <thread>

#include <SDL.h>

#include "halde/HdDebuggerLog.h"
#include "halde/platform/AuxDeviceLostTrackable.h"
#include "halde/platform/DesktopSize.h"

namespace halde::platform {

namespace {

constexpr const char* kS3tcExtension = "GL_EXT_texture_compression_s3tc";
constexpr std::uint8_t kFeatureBits = kFeatureSeparateAlphaBlend | kFeatureTwoSidedStencil;
constexpr int kRequiredDrawBuffers = 4;
constexpr int kRequiredTextureUnits = 8;

std::uint64_t PackSize(int width, int height)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) | static_cast<std::uint32_t>(height);
}

void UnpackSize(std::uint64_t packed, int& width, int& height)
{
    width = static_cast<int>(packed >> 32);
    height = static_cast<int>(packed & 0xFFFFFFFFu);
}

// The window's three handlers. Each holds a plain pointer to the device,
// which owns the window and so outlives them.
class AltEnterHandler final : public SimpleWindow::MsgHandler {
public:
    explicit AltEnterHandler(DeviceImpl& device) : m_Device(&device) {}
    // Toggles between the framed and the borderless window; from exclusive
    // full screen it goes to the borderless one.
    void OnMessage() override
    {
        const int mode = m_Device->GetRequestedDisplayMode() == kDisplayModeBorderless ? kDisplayModeWindow
                                                                                      : kDisplayModeBorderless;
        m_Device->RequestDisplayMode(mode);
    }

private:
    DeviceImpl* m_Device;
};

class DevChangeHandler final : public SimpleWindow::DeviceChangeHandler {
public:
    DevChangeHandler(std::atomic<bool>& arrived, std::atomic<bool>& removed) : m_Arrived(&arrived), m_Removed(&removed) {}
    void OnArrival() override { *m_Arrived = true; }
    void OnRemoval() override { *m_Removed = true; }

private:
    std::atomic<bool>* m_Arrived;
    std::atomic<bool>* m_Removed;
};

class AltTabHandler final : public SimpleWindow::AltTabHandler {
public:
    AltTabHandler(DeviceImpl& device, const gl_detail::GlContext& context) : m_Device(&device), m_Context(&context) {}
    // Parks the game thread before the program goes to the background. The
    // wait lasts only while the game thread runs (holds the graphics
    // context): a thread not started yet, parked or finished never answers.
    void OnDeactivate() override
    {
        m_Device->SetPauseRequested(true);
        while (!m_Device->IsPaused() && m_Context->IsHeldByAnotherThread()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The main loop releases the pause.
    void OnActivate() override {}

private:
    DeviceImpl* m_Device;
    const gl_detail::GlContext* m_Context;
};

} // namespace

DeviceImpl::DeviceImpl(const HdDeviceDesc& desc) : m_Desc(desc)
{
    m_SamplerWords.fill(kDefaultSamplerWord);
}

std::unique_ptr<DeviceImpl> DeviceImpl::Create(const HdDeviceDesc& desc)
{
    std::unique_ptr<DeviceImpl> device(new DeviceImpl(desc));
    if (!device->Initialise()) return nullptr;
    return device;
}

DeviceImpl* DeviceImpl::FromBase(DeviceBase& device) { return dynamic_cast<DeviceImpl*>(&device); }

bool DeviceImpl::Initialise()
{
    if (!m_Sdl.IsReady()) return false;
    ReadDisplayModes();
    {
        std::lock_guard<std::mutex> lock(m_ModesMutex);
        m_DisplayMode = ChooseDisplayMode(m_DesktopMode, m_DisplayModes, m_Desc.m_DisplayWidth, m_Desc.m_DisplayHeight);
    }

    // The window never exceeds the display mode chosen from those the screen
    // offers; a video driver that offers none (SDL's offscreen one) leaves
    // the window as asked.
    int width = m_Desc.m_WindowWidth;
    int height = m_Desc.m_WindowHeight;
    bool modesOffered = false;
    {
        std::lock_guard<std::mutex> lock(m_ModesMutex);
        modesOffered = !m_DisplayModes.empty();
    }
    if (modesOffered && m_DisplayMode.m_Width > 0 && m_DisplayMode.m_Height > 0 &&
        (m_DisplayMode.m_Width < width || m_DisplayMode.m_Height < height)) {
        width = m_DisplayMode.m_Width;
        height = m_DisplayMode.m_Height;
    }
    gl_detail::RequestGlAttributes();
    if (!m_Window.Create(width, height, m_Desc.m_DisplayMode, m_Desc.m_WindowTitle, m_DisplayMode)) return false;
    m_Context = gl_detail::GlContext::Create(m_Window.GetHandle());
    if (!m_Context) {
        m_Window.Destroy();
        return false;
    }

    GLint drawBuffers = 0;
    GLint textureUnits = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &textureUnits);
    if (drawBuffers < kRequiredDrawBuffers || textureUnits < kRequiredTextureUnits) {
        DebugLogPrintf("> DeviceImpl: too few render targets (%d) or texture units (%d)\n", drawBuffers, textureUnits);
        return false;
    }
    m_FeatureBits = kFeatureBits;
    if (!epoxy_has_gl_extension(kS3tcExtension)) {
        // Core OpenGL 3.3 lacks it; such textures fail when they are made.
        DebugLogPrintf("> DeviceImpl: the OpenGL driver lacks %s: DXT1, DXT3 and DXT5 textures cannot be made\n",
                       kS3tcExtension);
    }
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    m_MaxTextureSize = maxTextureSize;

    glGenVertexArrays(1, &m_VertexArray);
    glBindVertexArray(m_VertexArray);
    glGenSamplers(kTextureStageCount, m_Samplers.data());
    for (int stage = 0; stage < kTextureStageCount; ++stage) glBindSampler(stage, m_Samplers[stage]);

    m_Frame = FrameTarget::Create(kFrameWidth, kFrameHeight, m_Desc.m_ColourFormat, m_Desc.m_DepthFormat);
    if (!m_Frame) return false;
    UpdateBackBufferSize();
    RestoreDefaultStates();
    InstallWindowHandlers();

    // A device made in mode 0 or 1 has a change pending, so that its window
    // style and presentation are applied once more at the first main-loop
    // pass.
    m_RequestedMode = kDisplayModeExclusiveFullScreen;
    RequestDisplayMode(m_Desc.m_DisplayMode);
    m_RequestedMode = m_Desc.m_DisplayMode;
    ApplyPresentParameters(m_Desc.m_DisplayMode);
    DebugLogPrintf("> DeviceImpl: %s on %s, window %dx%d, mode %d\n",
                   reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                   reinterpret_cast<const char*>(glGetString(GL_RENDERER)), width, height, m_Desc.m_DisplayMode);
    return true;
}

DeviceImpl::~DeviceImpl()
{
    if (m_Context && !m_Context->IsCurrentOnThisThread() && !m_Context->IsHeldByAnotherThread()) m_Context->Acquire();
    if (m_Context && m_Context->IsCurrentOnThisThread()) {
        m_RenderTarget.Reset();
        m_VertexShader.Reset();
        m_PixelShader.Reset();
        m_VertexBuffer.Reset();
        m_Frame.reset();
        gl_detail::GlProgramCache::GetInstance().Clear();
        glDeleteSamplers(kTextureStageCount, m_Samplers.data());
        glDeleteVertexArrays(1, &m_VertexArray);
    }
    m_Context.reset();
    m_Window.Destroy();
}

void DeviceImpl::ReadDisplayModes()
{
    DisplayModeInfo desktopMode;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        desktopMode = {desktop.w, desktop.h, desktop.refresh_rate, desktop.format};
    }
    std::vector<DisplayModeInfo> modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int index = 0; index < count; ++index) {
        SDL_DisplayMode mode{};
        // 32-bit modes only, as the frame is.
        if (SDL_GetDisplayMode(0, index, &mode) != 0 || SDL_BYTESPERPIXEL(mode.format) != 4) continue;
        modes.push_back({mode.w, mode.h, mode.refresh_rate, mode.format});
    }
    std::lock_guard<std::mutex> lock(m_ModesMutex);
    m_DesktopMode = desktopMode;
    m_DisplayModes = std::move(modes);
}

void DeviceImpl::InstallWindowHandlers()
{
    m_Window.SetHandlers(std::make_unique<AltEnterHandler>(*this),
                         std::make_unique<DevChangeHandler>(m_FlgDeviceArrived, m_FlgDeviceRemoved),
                         std::make_unique<AltTabHandler>(*this, *m_Context));
}

// Every mode presents on the vertical retrace where the platform lets it.
// Whether presents then really wait for the display (virtual displays, some
// drivers and compositors ignore the request) the frame loop measures, and
// paces the frames itself when they do not.
void DeviceImpl::ApplyPresentParameters(int mode)
{
    if (mode < kDisplayModeWindow || mode > kDisplayModeExclusiveFullScreen) return;
    m_SwapInterval = 1;
    if (m_Context && m_Context->IsCurrentOnThisThread()) ApplySwapInterval();
}

void DeviceImpl::ApplySwapInterval()
{
    if (SDL_GL_SetSwapInterval(m_SwapInterval) != 0 && !m_FlgSwapIntervalRefused.exchange(true)) {
        DebugLogPrintf("> DeviceImpl: swap interval %d refused: %s\n", m_SwapInterval.load(), SDL_GetError());
    }
}

void DeviceImpl::UpdateBackBufferSize()
{
    int width = 0;
    int height = 0;
    m_Window.GetDrawableSize(width, height);
    m_BackBufferSize = PackSize(width, height);
}

void DeviceImpl::GetBackBufferSize(int& width, int& height) const { UnpackSize(m_BackBufferSize.load(), width, height); }

// ---------------------------------------------------------------------------
// Messages

bool DeviceImpl::PumpMessage()
{
    if (m_FlgReapplyWindow.exchange(false)) {
        m_Window.ApplyStyle(m_RequestedMode, m_DisplayMode);
        UpdateBackBufferSize();
    }
    // A window destroyed from outside ends the program as closing it does.
    if (m_Window.IsGone() && !m_FlgWindowGone.exchange(true)) PostQuit(0);
    if (m_FlgQuitPosted.exchange(false)) {
        // The exit code keeps the low 16 bits of the quit value, sign-extended.
        m_ExitCode = static_cast<std::int16_t>(m_QuitValue.load() & 0xFFFF);
        return true;
    }
    UpdateDesktopSize();
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) return false;
    switch (m_Window.Dispatch(event)) {
    case SimpleWindow::EventResult::kClosed:
        PostQuit(0);
        break;
    case SimpleWindow::EventResult::kSizeChanged:
        UpdateBackBufferSize();
        break;
    case SimpleWindow::EventResult::kDisplayChanged:
        ReadDisplayModes();
        break;
    case SimpleWindow::EventResult::kHandled:
        break;
    }
    return false;
}

void DeviceImpl::PostQuit(int value)
{
    m_QuitValue = value;
    m_FlgQuitPosted = true;
}

// ---------------------------------------------------------------------------
// Checks, loss and reset

void DeviceImpl::SimulateDeviceLoss(int lostChecks)
{
    std::lock_guard<std::mutex> lock(m_LossMutex);
    m_LossState = LossState::kLost;
    m_LostChecksLeft = lostChecks;
}

int DeviceImpl::CheckLoss(bool reset)
{
    {
        std::lock_guard<std::mutex> lock(m_LossMutex);
        switch (m_LossState) {
        case LossState::kUsable:
            return kDeviceCheckUsable;
        case LossState::kLost:
            if (m_LostChecksLeft > 0 && --m_LostChecksLeft > 0) return kDeviceCheckLost;
            m_LossState = LossState::kNotReset;
            return kDeviceCheckLost;
        case LossState::kNotReset:
            if (!reset) return kDeviceCheckReset;
            break;
        }
    }
    // The reset needs the graphics context; a caller without it sees the
    // device as still lost and tries again later.
    if (!m_Context->IsCurrentOnThisThread()) return kDeviceCheckLost;
    ResetDevice();
    return kDeviceCheckReset;
}

int DeviceImpl::CheckAndReset() { return CheckLoss(true); }

int DeviceImpl::CheckCooperativeLevel() { return CheckLoss(false); }

void DeviceImpl::ResetDevice()
{
    for (int stage = 0; stage < kTextureStageCount; ++stage) BindTextureStage(stage, 0, m_SamplerWords[stage]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_RenderTarget.Reset();
    m_VertexBuffer.Reset();
    AuxDeviceLostTrackable::NotifyDeviceLost();
    UpdateBackBufferSize();
    RestoreDefaultStates();
    {
        std::lock_guard<std::mutex> lock(m_LossMutex);
        m_LossState = LossState::kUsable;
    }
    ++m_ResetCount;
}

// After creation and after every reset.
void DeviceImpl::RestoreDefaultStates()
{
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    glStencilMask(0xFF);
    ApplyDepthStencilWord(kDefaultDepthStencilWord, true);
    ApplyBlendWord(kDefaultBlendWord, true);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    m_ColourWriteWord = kDefaultColourWriteWord;
    for (int stage = 0; stage < kTextureStageCount; ++stage) ApplySamplerWord(stage, kDefaultSamplerWord, true);
    AuxDeviceLostTrackable::NotifyDeviceReset();
    m_Frame->ForgetQuad();
    int width = 0;
    int height = 0;
    GetBackBufferSize(width, height);
    m_Frame->UpdateQuad(width, height);
    InvalidateDrawState();
    BindRenderTargetSet(m_Frame->GetTarget());
}

// ---------------------------------------------------------------------------
// Display modes and the window

void DeviceImpl::RequestDisplayMode(int mode)
{
    if (m_FlgPaused || m_FlgPauseRequested) return;
    m_PreviousMode = m_RequestedMode.load();
    m_FlgModeChangeRequested = true;
    m_RequestedMode = mode;
}

bool DeviceImpl::IsModeChangePending() const
{
    return m_FlgModeChangeRequested && m_RequestedMode.load() != m_PreviousMode.load();
}

void DeviceImpl::RequestWindowSize(int width, int height) { m_RequestedWindowSize = PackSize(width, height); }

bool DeviceImpl::IsWindowSizeChangePending() const { return m_RequestedWindowSize.load() != 0; }

void DeviceImpl::ApplyDisplayChange()
{
    const int mode = m_RequestedMode;
    int requestedWidth = 0;
    int requestedHeight = 0;
    UnpackSize(m_RequestedWindowSize.load(), requestedWidth, requestedHeight);
    const bool sizePending = requestedWidth != 0 || requestedHeight != 0;
    if (mode != m_PreviousMode || sizePending) {
        if (sizePending) {
            {
                std::lock_guard<std::mutex> lock(m_ModesMutex);
                m_DisplayMode = ChooseDisplayMode(m_DesktopMode, m_DisplayModes, requestedWidth, requestedHeight);
            }
            if (requestedWidth == -1 || requestedHeight == -1) {
                m_Window.SetSize(kFrameWidth, kFrameHeight);
            } else {
                m_Window.SetSize(requestedWidth, requestedHeight);
            }
        }
        ApplyPresentParameters(mode);
        // A display change goes through the full reset (tracked objects
        // released and rebuilt, hook code 6, the settle period), as a
        // Direct3D 9 device reset with live resources did.
        {
            std::lock_guard<std::mutex> lock(m_LossMutex);
            if (m_LossState == LossState::kUsable) m_LossState = LossState::kNotReset;
        }
        m_Window.ApplyStyle(mode, m_DisplayMode);
        UpdateBackBufferSize();
        m_RequestedWindowSize = 0;
    }
    ClearModeChangeRequest();
}

// Called by the game thread when the desktop changed; SDL's window belongs
// to the main thread, which applies it at its next pump.
void DeviceImpl::ReapplyWindow() { m_FlgReapplyWindow = true; }

int DeviceImpl::GetBestDisplaySize() const
{
    std::lock_guard<std::mutex> lock(m_ModesMutex);
    return GetBestDisplaySizeNumber(m_DisplayModes);
}

std::uint32_t DeviceImpl::GetSupportedDisplaySizes() const
{
    std::lock_guard<std::mutex> lock(m_ModesMutex);
    return GetSupportedDisplaySizeMask(m_DisplayModes);
}

const std::uint8_t* DeviceImpl::GetFeatureBits(std::uint8_t& bits) const
{
    bits = m_FeatureBits;
    return &bits;
}

int DeviceImpl::GetMaxTextureSize() const { return m_MaxTextureSize; }

// ---------------------------------------------------------------------------
// The context hand-over

void DeviceImpl::AcquireContext()
{
    if (!m_Context || m_Context->IsCurrentOnThisThread()) return;
    if (m_Context->IsHeldByAnotherThread()) {
        // Two threads with one context current would both drive the device.
        DebugLogPrintf("> DeviceImpl: AcquireContext refused: the %s thread holds the graphics context\n",
                       GetContextOwner() == ContextOwner::kMain ? "main" : "game");
        return;
    }
    if (m_Context->Acquire()) ApplySwapInterval();
}

void DeviceImpl::ReleaseContext()
{
    if (m_Context) m_Context->Release();
}

DeviceImpl::ContextOwner DeviceImpl::GetContextOwner() const
{
    if (!m_Context) return ContextOwner::kNone;
    const std::thread::id owner = m_Context->GetOwner();
    if (owner == std::thread::id()) return ContextOwner::kNone;
    return owner == m_Context->GetCreatingThread() ? ContextOwner::kMain : ContextOwner::kGame;
}

bool DeviceImpl::IsContextHeldByThisThread() const { return m_Context && m_Context->IsCurrentOnThisThread(); }

} // namespace halde::platform

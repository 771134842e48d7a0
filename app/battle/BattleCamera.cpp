#include "app/battle/BattleCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/input/InputNode.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdCosPi.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

namespace {

// The view's focus range in battle units: x within the stage's scroll, y
// from the floor up to the highest view.
constexpr float kFocusLimitX = 426.0f;
constexpr float kFocusFloorY = 0.0f;
constexpr float kFocusCeilingY = 93.0f;

// The dead zone of the two-fighter focus, relative to the point.
constexpr float kDeadZoneLeft = -213.0f;
constexpr float kDeadZoneRight = 213.0f;
constexpr float kDeadZoneBottom = 143.0f;
constexpr float kDeadZoneTop = 286.0f;

// A step of at least 8 units (squared length 64) is eased.
constexpr float kEaseSquaredLength = 64.0f;

constexpr float kFocusGain = 0.25f;
constexpr float kZoomFocusGain = 0.5f;

// The background layer lies deeper and moves 1.5 times as far.
constexpr float kBgParallax = 1.5f;

// Screen sizes that turn the zoom offset and the capture delta into
// projection units.
constexpr float kScreenWidth = 1280.0f;
constexpr float kScreenHeight = 720.0f;
constexpr float kZoomVerticalBias = 0.31666666f;
constexpr float kFighterHalfWidth = 960.0f;
constexpr float kFighterHalfHeight = 540.0f;

// The fraction of the half screen inside which a point is in view.
constexpr float kViewEdge = 0.889f;

// The strong rumble pattern of an input node.
constexpr int kQuakeRumbleStrength = 2;

float ClampFloor(float value, float low, float high) { return std::clamp(std::floor(value), low, high); }

// Whether the value has reached or passed the level, in the direction in
// which the velocity moves it.
bool HasReached(float value, float velocity, float level)
{
    return velocity > 0.0f ? value >= level : value <= level;
}

// The quake displaces the view within [low, high]: near an edge the view is
// first moved inwards by the amplitude so that the shake stays visible.
void ApplyQuake(const BattleCamera::QuakeRecord& quake, float& position, float low, float high)
{
    if (quake.m_Amplitude.m_FlgDone) return;
    const float amplitude = quake.m_Amplitude.m_Value;
    if (position - amplitude < low) {
        position += amplitude;
    } else if (position + amplitude > high) {
        position -= amplitude;
    }
    position = std::clamp(halde::HdCosPi(quake.m_Phase) * amplitude + position, low, high);
}

void RumbleFighterPads()
{
    if (CoinIndicator::GetInstance().HasDemonstrationText()) return;
    if (!OwnerSetting::GetInstance().IsVibration()) return;
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        const halde::HdRefCountablePtr<Input>& input = PlayerPort::GetInstance().GetPlayer(side).GetInput();
        if (input && input->GetOwner()) input->GetOwner()->Rumble(kQuakeRumbleStrength, input->GetDeviceId());
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Focus

void BattleCamera::PlayerFocus::Track(std::int32_t mode, float gain, float smoothing)
{
    PlayerPort& port = PlayerPort::GetInstance();
    const halde::HdVector3 d1 = port.GetPlayer(0).m_PositionOnNewFrame - m_Trace;
    const halde::HdVector3 d2 = port.GetPlayer(1).m_PositionOnNewFrame - m_Trace;
    float dx = 0.0f;
    float dy = 0.0f;
    if (mode == kZoomFocusPlayer1) {
        dx = d1.GetX();
        dy = d1.GetY();
    } else if (mode == kZoomFocusPlayer2) {
        dx = d2.GetX();
        dy = d2.GetY();
    } else {
        const bool deadZone = mode == kZoomFocusBoth;
        const float left = deadZone ? kDeadZoneLeft : 0.0f;
        const float right = deadZone ? kDeadZoneRight : 0.0f;
        const float bottom = deadZone ? kDeadZoneBottom : 0.0f;
        const float top = deadZone ? kDeadZoneTop : 0.0f;
        dx = std::min(0.0f, std::min(d1.GetX(), d2.GetX()) - left) +
             std::max(0.0f, std::max(d1.GetX(), d2.GetX()) - right);
        dy = std::min(0.0f, std::min(d1.GetY(), d2.GetY()) - bottom) +
             std::max(0.0f, std::max(d1.GetY(), d2.GetY()) - top);
    }
    const halde::HdVector3 step(dx * gain, dy * gain, 0.0f);
    const float squaredLength = step.GetX() * step.GetX() + step.GetY() * step.GetY() + step.GetZ() * step.GetZ();
    if (squaredLength >= kEaseSquaredLength) {
        m_Delta = m_Delta + (step - m_Delta) * smoothing;
    } else {
        m_Delta = step;
    }
    m_Trace = m_Trace + m_Delta;
}

// ---------------------------------------------------------------------------
// Quakes

void BattleCamera::Envelope::Step() noexcept
{
    m_Value += m_Velocity;
    if (m_FramesLeft == 0) {
        if (HasReached(m_Value, m_Velocity, 0.0f)) {
            m_Value = 0.0f;
            m_Velocity = 0.0f;
            m_FlgDone = true;
        }
        return;
    }
    // Wrapping decrement: a negative count (a script's -1) sustains without
    // overflowing.
    m_FramesLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_FramesLeft) - 1u);
    if (m_FramesLeft == 0) {
        m_FlgAttacking = false;
        m_Velocity = (0.0f - m_Value) * m_ReleaseRate;
    } else if (m_FlgAttacking) {
        if (HasReached(m_Value, m_Velocity, m_AttackTarget)) {
            m_Value = m_AttackTarget;
            m_FlgAttacking = false;
            m_Velocity = (m_SustainLevel - m_AttackTarget) * m_DecayRate;
        }
    } else if (HasReached(m_Value, m_Velocity, m_SustainLevel)) {
        m_Value = m_SustainLevel;
    }
}

void BattleCamera::Envelope::Stop() noexcept
{
    m_Value = 0.0f;
    m_Velocity = 0.0f;
    m_FramesLeft = 0;
    m_FlgAttacking = false;
    m_FlgDone = true;
}

BattleCamera::QuakeRecord& BattleCamera::GetVerticalQuake()
{
    static QuakeRecord record;
    return record;
}

BattleCamera::QuakeRecord& BattleCamera::GetHorizontalQuake()
{
    static QuakeRecord record;
    return record;
}

void BattleCamera::QuakeRecord::StartQuake(std::int32_t frames, float amplitude, float frequencyOffset, float decayRate)
{
    m_Phase = 0.0f;

    m_Frequency.m_AttackTarget = 0.625f;
    m_Frequency.m_SustainLevel = std::max(0.0f, frequencyOffset + 0.875f);
    m_Frequency.m_AttackRate = 1.0f;
    m_Frequency.m_DecayRate = std::clamp(decayRate, 0.0f, 1.0f);
    m_Frequency.m_ReleaseRate = 0.015625f;
    m_Frequency.m_Velocity = (0.625f - m_Frequency.m_Value) * 1.0f;
    m_Frequency.m_FramesLeft = frames;
    m_Frequency.m_FlgAttacking = true;
    m_Frequency.m_FlgDone = false;

    const float peak = 16.0f * amplitude;
    m_Amplitude.m_AttackTarget = std::max(0.0f, peak);
    m_Amplitude.m_SustainLevel = std::max(0.0f, 12.0f * amplitude);
    m_Amplitude.m_AttackRate = 0.5f;
    m_Amplitude.m_DecayRate = 0.0625f;
    m_Amplitude.m_ReleaseRate = std::clamp(1.0f / peak, 0.0f, 1.0f);
    m_Amplitude.m_Velocity = (peak - m_Amplitude.m_Value) * 0.5f;
    m_Amplitude.m_FramesLeft = frames;
    m_Amplitude.m_FlgAttacking = true;
    m_Amplitude.m_FlgDone = false;

    RumbleFighterPads();
}

void BattleCamera::QuakeRecord::Stop() noexcept
{
    m_Phase = 0.0f;
    m_Frequency.Stop();
    m_Amplitude.Stop();
}

void BattleCamera::QuakeRecord::Step() noexcept
{
    m_Amplitude.Step();
    m_Frequency.Step();
    m_Phase += m_Frequency.m_Value;
    if (m_Phase > 1.0f) {
        m_Phase -= 2.0f;
    } else if (m_Phase < -1.0f) {
        m_Phase += 2.0f;
    }
}

// ---------------------------------------------------------------------------
// Camera

BattleCamera& BattleCamera::GetInstance()
{
    static BattleCamera instance;
    return instance;
}

BattleCamera::BattleCamera()
{
    m_HalfPixAdjust = halde::HdMatrix4::Translation(0.0f, 0.0f, 1.0f);
    RebuildLayerBases();
    m_FighterTranslate = halde::HdMatrix4::Identity();
    m_BgTranslate = halde::HdMatrix4::Identity();
    Reset(0.0f, 0.0f, 0.0f);
}

void BattleCamera::RebuildLayerBases()
{
    m_FighterLayerBase = halde::HdMatrix4::Multiply(
        m_HalfPixAdjust, halde::HdMatrix4::OrthoOffCenterRH(-480.0f, 480.0f, -81.0f, 459.0f, -1.0f, 1.0f));
    m_BgLayerBase = halde::HdMatrix4::Multiply(
        m_HalfPixAdjust, halde::HdMatrix4::OrthoOffCenterRH(-640.0f, 640.0f, -76.0f, 644.0f, -1.0f, 1.0f));
}

void BattleCamera::BindShaderParams(SceneShaderMatrixPtr fighterProjection, SceneShaderMatrixPtr bgProjection,
                                    SceneShaderMatrixPtr zoomProjection, SceneShaderFloat4Ptr captureDelta,
                                    bool halfPixelOffset)
{
    // The z translation puts the layers' depth 0 at the front; the x/y
    // half-pixel shift only serves devices that sample at pixel corners.
    m_HalfPixAdjust = halfPixelOffset ? halde::HdMatrix4::Translation(-0.5f, 0.5f, 1.0f)
                                      : halde::HdMatrix4::Translation(0.0f, 0.0f, 1.0f);
    RebuildLayerBases();
    m_FighterProjection = std::move(fighterProjection);
    m_BgProjection = std::move(bgProjection);
    if (m_FighterProjection) m_FighterProjection->SetMatrix(GetFighterProjectionMatrix());
    if (m_FighterProjection && !m_FighterDrawProjection) {
        m_FighterDrawProjection = halde::MakeRefCounted<SceneShaderMatrix>();
    }
    if (!m_FighterProjection) m_FighterDrawProjection.Reset();
    WriteFighterDrawProjection();
    if (m_BgProjection) m_BgProjection->SetMatrix(halde::HdMatrix4::Multiply(m_BgTranslate, m_BgLayerBase));
    m_FlgInitialized = true;
    m_ZoomProjection = std::move(zoomProjection);
    m_CaptureDelta = std::move(captureDelta);
}

void BattleCamera::Reset(float x, float y, float z)
{
    GetVerticalQuake().Stop();
    GetHorizontalQuake().Stop();
    m_Focus.m_Trace = {x, y, z};
    m_Focus.m_Delta = {};
    m_TrackFixFrameCount = 0;
    ResetZoom();
    m_FighterInsetFocus = {-std::floor(ClampFloor(x, -kFocusLimitX, kFocusLimitX)),
                           -std::floor(ClampFloor(y, kFocusFloorY, kFocusCeilingY)), 0.0f};
}

void BattleCamera::ResetZoom()
{
    m_ZoomFocus = m_Focus;
    m_ZoomFocusMethod = kZoomFocusBoth;
    m_ZoomFocusRequest = 0;
    m_ZoomScaleGoal = 1.0f;
    m_ZoomScale = 1.0f;
    m_ZoomScaleDelta = 0.0f;
    m_ZoomAlpha = 0.0f;
    m_ZoomAlphaDelta = 0.0f;
    m_ZoomFrameCountDown = 0;
    m_ZoomFocusOutTime = 4;
    m_ZoomView = halde::HdMatrix4::Identity();
}

void BattleCamera::RequestZoom(std::uint32_t bits, std::uint32_t frames, std::int32_t approach, std::int32_t out,
                               float scale)
{
    if (frames == 0) {
        ResetZoom();
        return;
    }
    approach = std::max(approach, 1);
    out = std::max(out, 1);
    m_ZoomFocusRequest |= bits & 3u;
    if (m_ZoomFocusRequest == 3u) {
        // Both players asked in the same frame: neither gets the view, the
        // running zoom returns.
        m_ZoomFrameCountDown = std::min(m_ZoomFrameCountDown, m_ZoomFocusOutTime);
        m_ZoomFocusOutTime = static_cast<std::uint32_t>(out);
        m_ZoomScaleDelta = 0.0f;
        m_ZoomAlphaDelta = 0.0f;
        return;
    }
    m_ZoomFocusMethod = m_ZoomFocusRequest == 1u   ? kZoomFocusPlayer1
                        : m_ZoomFocusRequest == 2u ? kZoomFocusPlayer2
                                                   : kZoomFocusBoth;
    m_ZoomFocusOutTime = static_cast<std::uint32_t>(out);
    m_ZoomFrameCountDown = frames;
    m_ZoomScaleGoal = scale;
    m_ZoomScaleDelta = (scale - m_ZoomScale) / static_cast<float>(approach);
    m_ZoomAlphaDelta = 1.0f / static_cast<float>(approach);
}

void BattleCamera::Update(bool paused)
{
    const float beforeX = m_FighterTranslate(3, 0);
    const float beforeY = m_FighterTranslate(3, 1);
    if (!paused) StepFocus();
    if (m_FlgInitialized) {
        if (m_FighterProjection) m_FighterProjection->SetMatrix(GetFighterProjectionMatrix());
        if (m_BgProjection) m_BgProjection->SetMatrix(halde::HdMatrix4::Multiply(m_BgTranslate, m_BgLayerBase));
        WriteFighterDrawProjection();
    }
    if (m_CaptureDelta) {
        const float afterX = m_FighterTranslate(3, 0);
        const float afterY = m_FighterTranslate(3, 1);
        m_CaptureDelta->SetValue({-(afterX - beforeX) / kFighterHalfWidth, (afterY - beforeY) / kFighterHalfHeight,
                                  paused ? 0.0f : 1.0f, 0.0f});
    }
}

void BattleCamera::StepFocus()
{
    m_ZoomFocusRequest = 0;
    GetVerticalQuake().Step();
    GetHorizontalQuake().Step();

    if (m_TrackFixFrameCount > 0) {
        --m_TrackFixFrameCount;
        m_Focus.m_Delta = {};
        m_ZoomFocus.m_Delta = {};
    } else {
        m_Focus.Track(kZoomFocusBoth, kFocusGain, kFocusGain);
        if (m_ZoomFrameCountDown > 0) {
            m_ZoomFocus.Track(m_ZoomFocusMethod, kZoomFocusGain, kZoomFocusGain);
        } else {
            m_ZoomFocus = m_Focus;
        }
    }
    if (m_ZoomFrameCountDown > 0) --m_ZoomFrameCountDown;

    // The scale approaches its goal; over the last out-time frames the
    // goal's hold gives way to 1 and the zoom focus's weight falls with it.
    float scale = m_ZoomScale + m_ZoomScaleDelta;
    if ((m_ZoomScaleDelta > 0.0f && scale >= m_ZoomScaleGoal) || (m_ZoomScaleDelta < 0.0f && scale <= m_ZoomScaleGoal)) {
        scale = m_ZoomScaleGoal;
        m_ZoomScaleDelta = 0.0f;
    }
    const float hold = static_cast<float>(std::min(m_ZoomFrameCountDown, m_ZoomFocusOutTime)) /
                       static_cast<float>(m_ZoomFocusOutTime);
    const float weight = std::min(hold, m_ZoomAlpha + m_ZoomAlphaDelta);
    m_ZoomAlpha = weight;
    const float returning = hold * m_ZoomScaleGoal + (1.0f - hold);
    if (returning > scale) {
        scale = returning;
        m_ZoomScaleDelta = 0.0f;
    }
    m_ZoomScale = scale;

    float x = ClampFloor(m_Focus.m_Trace.GetX(), -kFocusLimitX, kFocusLimitX) * (1.0f - weight) +
              ClampFloor(m_ZoomFocus.m_Trace.GetX(), -kFocusLimitX, kFocusLimitX) * weight;
    float y = ClampFloor(m_Focus.m_Trace.GetY(), kFocusFloorY, kFocusCeilingY) * (1.0f - weight) +
              ClampFloor(m_ZoomFocus.m_Trace.GetY(), kFocusFloorY, kFocusCeilingY) * weight;
    m_FighterInsetFocus = {-std::floor(x), -std::floor(y), 0.0f};

    halde::HdMatrix4 zoom = halde::HdMatrix4::Scaling(scale, scale, 0.0f);
    const float limit = 1.0f - scale;
    zoom(3, 0) = -std::min(limit, std::max((x - m_ZoomFocus.m_Trace.GetX()) * weight * 3.0f / kScreenWidth, -limit));
    zoom(3, 1) = -std::min(limit, std::max((y - m_ZoomFocus.m_Trace.GetY()) * weight * 3.0f / kScreenHeight -
                                               (1.0f - 1.0f / scale) * kZoomVerticalBias,
                                           -limit));
    m_ZoomView = zoom;
    if (m_ZoomProjection) m_ZoomProjection->SetMatrix(zoom);

    ApplyQuake(GetVerticalQuake(), y, kFocusFloorY, kFocusCeilingY);
    ApplyQuake(GetHorizontalQuake(), x, -kFocusLimitX, kFocusLimitX);

    m_FighterTranslate(3, 0) = -std::floor(x);
    m_FighterTranslate(3, 1) = -std::floor(y);
    m_BgTranslate(3, 0) = -std::floor(kBgParallax * x);
    m_BgTranslate(3, 1) = -std::floor(kBgParallax * y);
}

halde::HdMatrix4 BattleCamera::GetFighterProjectionMatrix() const
{
    return halde::HdMatrix4::Multiply(m_FighterTranslate, m_FighterLayerBase);
}

// The stage layers reach the frame through copies that read the layer at
// p x zoom for the frame point p ("battle_projection_zoom"); the fighters
// are drawn on the frame directly, so their projection takes the inverse on
// screen: a projected point q lands on (q - t) / s, where the layers' copy
// shows it too. The zoom's depth scale of 0 is no part of that: depth stays.
// A scale that is not positive (no script asks for one) shows no zoom.
void BattleCamera::WriteFighterDrawProjection()
{
    if (!m_FighterDrawProjection) return;
    const halde::HdMatrix4 projection = GetFighterProjectionMatrix();
    const float scale = m_ZoomView(0, 0);
    if (!(scale > 0.0f)) {
        m_FighterDrawProjection->SetMatrix(projection);
        return;
    }
    halde::HdMatrix4 unzoom = halde::HdMatrix4::Scaling(1.0f / scale, 1.0f / scale, 1.0f);
    unzoom(3, 0) = -m_ZoomView(3, 0) / scale;
    unzoom(3, 1) = -m_ZoomView(3, 1) / scale;
    m_FighterDrawProjection->SetMatrix(halde::HdMatrix4::Multiply(projection, unzoom));
}

const halde::HdMatrix4& BattleCamera::GetViewTestProjection() const
{
    ViewTestProjection& cache = m_ViewTestProjection;
    const bool same = cache.m_FlgMade &&
                      std::memcmp(cache.m_Translate.GetData(), m_FighterTranslate.GetData(), sizeof(float) * 16) == 0 &&
                      std::memcmp(cache.m_LayerBase.GetData(), m_FighterLayerBase.GetData(), sizeof(float) * 16) == 0;
    if (!same) {
        cache.m_Translate = m_FighterTranslate;
        cache.m_LayerBase = m_FighterLayerBase;
        cache.m_Projection = GetFighterProjectionMatrix();
        cache.m_FlgMade = true;
    }
    return cache.m_Projection;
}

namespace {
// One of the first two components of HdMatrix4::Transform of the point
// (x, y, z, 1), in its order of operations, so the view tests see the same
// bits as a whole transform would give them.
float ProjectComponent(const halde::HdMatrix4& m, int column, float x, float y, float z)
{
    return x * m(0, column) + y * m(1, column) + z * m(2, column) + 1.0f * m(3, column);
}
} // namespace

// The far corner of the widened point is tested against the lower edges,
// the near corner against the upper ones.
bool BattleCamera::IsOutOfView(float x, float y, float z, float margin) const
{
    const halde::HdMatrix4& projection = GetViewTestProjection();
    const float lowX = x + margin;
    const float lowY = y + margin;
    if (ProjectComponent(projection, 0, lowX, lowY, z) < -kViewEdge ||
        ProjectComponent(projection, 1, lowX, lowY, z) < -kViewEdge) {
        return true;
    }
    const float highX = x - margin;
    const float highY = y - margin;
    return !(ProjectComponent(projection, 0, highX, highY, z) <= kViewEdge &&
             ProjectComponent(projection, 1, highX, highY, z) <= kViewEdge);
}

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application

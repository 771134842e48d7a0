#pragma once

#include <cstdint>
#include "halde/HdArchivePlain.h"

#include <boost/serialization/nvp.hpp>

#include "app/scene/SceneShaderFloat4.h"
#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMathArchive.h"
#include "halde/HdMatrix4.h"
#include "halde/HdVector3.h"

namespace application {

// The view of the battle: a focus that follows the two fighters with a dead
// zone, a zoom that scripts and action options request, and two screen
// quakes. Every input frame the player port steps it after both fighters
// moved; it then writes the fighter, background and zoom projections and the
// capture delta into the scene's shader parameters, once they are bound.
// The stage's layers reach the frame through copies that read the zoom
// projection; the battle's animation objects draw with the camera's own
// draw projection, the fighter projection with that zoom undone on screen,
// so that the whole view zooms alike (GetFighterDrawProjection).
//
// The camera is simulation state: projectiles test their view against it and
// the fighters' screen limit follows its focus, so battle snapshots archive
// it and it must come out the same on every machine. Everything is float, in
// the order written; floor and clamp in that order; the quake cosine comes
// from halde::HdCosPi, never from the C library; nothing reads a clock.
// Built on first use, lives to exit. Game thread only.
class BattleCamera {
public:
    // Whom a zoom follows.
    enum ZoomFocusMethod : std::int32_t { kZoomFocusBoth = 0, kZoomFocusPlayer1 = 1, kZoomFocusPlayer2 = 2 };

    // A point that follows the fighters' start-of-frame positions.
    class PlayerFocus {
    public:
        // One step towards the fighters. Mode 1 follows player 1, mode 2
        // player 2; mode 0 keeps both inside its dead zone (213 either side,
        // 143 to 286 above the point); any other mode keeps both at the
        // point. Steps of at least 8 units are eased by the smoothing.
        void Track(std::int32_t mode, float gain, float smoothing);

        template <class Archive>
        void serialize(Archive& archive, const unsigned int /*version*/)
        {
            archive& boost::serialization::make_nvp("m_Trace", m_Trace);
            archive& boost::serialization::make_nvp("m_Delta", m_Delta);
        }

        halde::HdVector3 m_Trace;
        halde::HdVector3 m_Delta; // the last step
    };

    // A value driven through attack, sustain and release: it moves by its
    // velocity every step, towards the attack target, then the sustain
    // level, and once its frames ran out back to 0.
    class Envelope {
    public:
        void Step() noexcept;
        // At rest: value 0, done.
        void Stop() noexcept;

        template <class Archive>
        void serialize(Archive& archive, const unsigned int /*version*/)
        {
            archive& boost::serialization::make_nvp("m_AttackTarget", m_AttackTarget);
            archive& boost::serialization::make_nvp("m_SustainLevel", m_SustainLevel);
            archive& boost::serialization::make_nvp("m_AttackRate", m_AttackRate);
            archive& boost::serialization::make_nvp("m_DecayRate", m_DecayRate);
            archive& boost::serialization::make_nvp("m_ReleaseRate", m_ReleaseRate);
            archive& boost::serialization::make_nvp("m_Value", m_Value);
            archive& boost::serialization::make_nvp("m_Velocity", m_Velocity);
            archive& boost::serialization::make_nvp("m_FramesLeft", m_FramesLeft);
            archive& boost::serialization::make_nvp("m_FlgAttacking", m_FlgAttacking);
            archive& boost::serialization::make_nvp("m_FlgDone", m_FlgDone);
        }

        float m_AttackTarget = 0.0f;
        float m_SustainLevel = 0.0f;
        float m_AttackRate = 0.0f;
        float m_DecayRate = 0.0f;
        float m_ReleaseRate = 0.0f;
        float m_Value = 0.0f;
        float m_Velocity = 0.0f;
        std::int32_t m_FramesLeft = 0;
        bool m_FlgAttacking = false;
        bool m_FlgDone = true;
    };

    // One screen quake: a cosine of the phase, whose speed the frequency
    // envelope and whose size the amplitude envelope give.
    class QuakeRecord {
    public:
        // Starts the quake for `frames` frames of sustain; amplitude 1.0
        // shakes 16 units at its peak and 12 while it holds. Rumbles both
        // fighters' pads when the owner allows vibration and the front panel
        // shows no demonstration text.
        void StartQuake(std::int32_t frames, float amplitude, float frequencyOffset, float decayRate);
        // Phase 0, both envelopes at rest.
        void Stop() noexcept;
        // Amplitude, then frequency, then the phase, kept within -1..1.
        void Step() noexcept;

        template <class Archive>
        void serialize(Archive& archive, const unsigned int /*version*/)
        {
            archive& boost::serialization::make_nvp("m_Phase", m_Phase);
            archive& boost::serialization::make_nvp("m_Frequency", m_Frequency);
            archive& boost::serialization::make_nvp("m_Amplitude", m_Amplitude);
        }

        float m_Phase = 0.0f;
        Envelope m_Frequency;
        Envelope m_Amplitude;
    };

    // The two program-wide quake records: the vertical one shakes the view
    // up and down, the horizontal one sideways.
    static QuakeRecord& GetVerticalQuake();
    static QuakeRecord& GetHorizontalQuake();

    static BattleCamera& GetInstance();

    // Builds the layer projections and resets on the origin.
    BattleCamera();
    BattleCamera(const BattleCamera&) = delete;
    BattleCamera& operator=(const BattleCamera&) = delete;

    // Takes the scene's parameters "battle_projection_fighter",
    // "battle_projection_bg", "battle_projection_zoom" and
    // "battle_ccmode_capture_delta" (each may be null), writes the current
    // projections into the first two and from then on writes all four every
    // frame. The half-pixel shift goes into the layer projections only for a
    // device that needs it.
    void BindShaderParams(SceneShaderMatrixPtr fighterProjection, SceneShaderMatrixPtr bgProjection,
                          SceneShaderMatrixPtr zoomProjection, SceneShaderFloat4Ptr captureDelta,
                          bool halfPixelOffset);

    // The scene's fighter projection parameter; null until bound.
    const SceneShaderMatrixPtr& GetFighterProjection() const noexcept { return m_FighterProjection; }
    // The projection that every animation object of the battle draws with
    // (its default draw parameter): the fighter projection seen through the
    // zoom, so that the fighters and their effects grow with the zoomed
    // stage layers; without a zoom it holds the fighter projection. The
    // camera's own, made when the fighter projection is bound; null until
    // then.
    const SceneShaderMatrixPtr& GetFighterDrawProjection() const noexcept { return m_FighterDrawProjection; }
    // The background projection parameter that the stage's scroll draws
    // read at draw time; null until bound.
    const SceneShaderMatrixPtr& GetBgProjection() const noexcept { return m_BgProjection; }

    // Stops both quakes, puts the focus on the point and ends any zoom.
    void Reset(float x, float y, float z);
    void ResetZoom();
    // A zoom on the players of `bits` (bit 0 player 1, bit 1 player 2) to
    // `scale` over `approach` frames, held for `frames` frames, the last
    // `out` of them returning; frames 0 ends any zoom. Both players asking
    // in one frame wind the running zoom down instead.
    void RequestZoom(std::uint32_t bits, std::uint32_t frames, std::int32_t approach, std::int32_t out, float scale);
    // The step of an input frame. A paused frame moves nothing, but the
    // projections are written again and the capture delta reports no
    // movement with a third component of 0.
    void Update(bool paused);
    // Whether the point, widened by the margin, lies outside the fighter
    // view (0.889 of the half screen either side).
    bool IsOutOfView(float x, float y, float z, float margin) const;

    // The fighter layer's current projection, bound or not; what the view
    // tests and the screen limit see, zoom or not.
    halde::HdMatrix4 GetFighterProjectionMatrix() const;

    // The battle snapshot's form: every member from m_Focus on, then the two
    // quake records, which the view depends on as much as on the members.
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/);

private:
    void StepFocus();
    void RebuildLayerBases();

    void WriteFighterDrawProjection();
    // The fighter projection for the view tests: every projectile tests
    // itself twice a step against the same camera, so the product is made
    // again only when a matrix it comes from has changed in any bit.
    const halde::HdMatrix4& GetViewTestProjection() const;

    // The projection of the last view test and the matrices it came from.
    struct ViewTestProjection {
        halde::HdMatrix4 m_Translate;
        halde::HdMatrix4 m_LayerBase;
        halde::HdMatrix4 m_Projection;
        bool m_FlgMade = false;
    };
    mutable ViewTestProjection m_ViewTestProjection;

    SceneShaderMatrixPtr m_FighterProjection;
    SceneShaderMatrixPtr m_FighterDrawProjection;
    // The zoom of the last step as the zoom projection holds it (the frame
    // point p shows the layers' point p x zoom; identity: none). Derived
    // from the archived zoom members at every step; drawing only.
    halde::HdMatrix4 m_ZoomView = halde::HdMatrix4::Identity();
    SceneShaderMatrixPtr m_BgProjection;
    SceneShaderMatrixPtr m_ZoomProjection;
    SceneShaderFloat4Ptr m_CaptureDelta;

public:
    PlayerFocus m_Focus;
    PlayerFocus m_ZoomFocus;
    // The negated, floored view position of the last step; its x is the
    // focus that bounds the fighters to the screen.
    halde::HdVector3 m_FighterInsetFocus;
    halde::HdMatrix4 m_HalfPixAdjust;
    halde::HdMatrix4 m_FighterLayerBase;
    halde::HdMatrix4 m_BgLayerBase;
    halde::HdMatrix4 m_FighterTranslate;
    halde::HdMatrix4 m_BgTranslate;
    std::int32_t m_ZoomFocusMethod = kZoomFocusBoth;
    // This frame's zoom requests: bit 0 player 1, bit 1 player 2.
    std::uint32_t m_ZoomFocusRequest = 0;
    float m_ZoomScale = 1.0f;
    float m_ZoomScaleDelta = 0.0f;
    float m_ZoomScaleGoal = 1.0f;
    // Weight of the zoom focus against the normal focus, 0..1.
    float m_ZoomAlpha = 0.0f;
    float m_ZoomAlphaDelta = 0.0f;
    // Unsigned counts, compared unsigned.
    std::uint32_t m_ZoomFrameCountDown = 0;
    std::uint32_t m_ZoomFocusOutTime = 4;
    std::uint32_t m_TrackFixFrameCount = 0;
    bool m_FlgInitialized = false;
};

template <class Archive>
void BattleCamera::serialize(Archive& archive, const unsigned int /*version*/)
{
    using boost::serialization::make_nvp;
    archive& make_nvp("m_Focus", m_Focus);
    archive& make_nvp("m_ZoomFocus", m_ZoomFocus);
    archive& make_nvp("m_FighterInsetFocus", m_FighterInsetFocus);
    archive& make_nvp("m_HalfPixAdjust", m_HalfPixAdjust);
    archive& make_nvp("m_FighterLayerBase", m_FighterLayerBase);
    archive& make_nvp("m_BgLayerBase", m_BgLayerBase);
    archive& make_nvp("m_FighterTranslate", m_FighterTranslate);
    archive& make_nvp("m_BgTranslate", m_BgTranslate);
    archive& make_nvp("m_ZoomFocusMethod", m_ZoomFocusMethod);
    archive& make_nvp("m_ZoomFocusRequest", m_ZoomFocusRequest);
    archive& make_nvp("m_ZoomScale", m_ZoomScale);
    archive& make_nvp("m_ZoomScaleDelta", m_ZoomScaleDelta);
    archive& make_nvp("m_ZoomScaleGoal", m_ZoomScaleGoal);
    archive& make_nvp("m_ZoomAlpha", m_ZoomAlpha);
    archive& make_nvp("m_ZoomAlphaDelta", m_ZoomAlphaDelta);
    archive& make_nvp("m_ZoomFrameCountDown", m_ZoomFrameCountDown);
    archive& make_nvp("m_ZoomFocusOutTime", m_ZoomFocusOutTime);
    archive& make_nvp("m_TrackFixFrameCount", m_TrackFixFrameCount);
    archive& make_nvp("m_FlgInitialized", m_FlgInitialized);
    archive& make_nvp("m_VerticalQuake", GetVerticalQuake());
    archive& make_nvp("m_HorizontalQuake", GetHorizontalQuake());
}

} // namespace application

HD_ARCHIVE_PLAIN(application::BattleCamera)
HD_ARCHIVE_PLAIN(application::BattleCamera::PlayerFocus)
HD_ARCHIVE_PLAIN(application::BattleCamera::Envelope)
HD_ARCHIVE_PLAIN(application::BattleCamera::QuakeRecord)

#pragma once

#include <cstdint>
#include <memory>
#include "halde/HdArchivePlain.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

#include "app/core/RendererHook.h"
#include "app/scene/SceneShaderFloat4.h"
#include "app/scene/SceneShaderMatrix.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdMathArchive.h"
#include "halde/HdMatrix4.h"

namespace application {

// The battle background's colour effects: during special moves and finishes
// the background turns grey, red or black and fades back; after the last
// team member's knock-out it pulses grey; during the special finish the front
// layer fades out until the finish movie reports its end. Each frame the
// manager writes the background's colour matrix ("battle_bg_colorize") and
// the front and foreground colour multipliers ("battle_front_colormul",
// "battle_fg_colormul"). The battle scene's stage-layer copies read them
// ("script/scene_config.lua"): the background layer reaches the frame
// through the colour matrix, the foreground layer (in front of the
// fighters) times both multipliers; the fighters keep their colours.
//
// An effect runs attack (its blend weight rises to 1), sustain (while its
// frames last; the frames count in attack and sustain together) and release
// (back to the resting matrix). Purely visual: it steps after every drawn
// frame (code 4) and every catch-up pass (code 13) unless the game is paused.
// Built on first use, lives to exit. Game thread only.
class BattleBGColorManager final : public RendererHook {
public:
    // The archive's number for the running step.
    enum UpdateMethodType : std::int32_t { kRelease = 0, kAttack = 1, kSustain = 2 };

    // Waits for the finish movie's "eventFnishStop" (spelled so by the
    // movie) and marks the finish stopped.
    class VelmoFinishListener final : public GFX_dispatcherHook {
    public:
        explicit VelmoFinishListener(BattleBGColorManager& manager) : m_Manager(&manager) {}
        ~VelmoFinishListener() override = default;

    private:
        void OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count) override;

        BattleBGColorManager* m_Manager;
    };

    static BattleBGColorManager& GetInstance();

    // Joins the renderer's lists of codes 4 and 13.
    explicit BattleBGColorManager(Renderer& renderer);
    ~BattleBGColorManager() override;

    // Binds the three parameters (each may be null); effects run only with
    // the colour matrix and the front multiplier. Then ends every effect.
    void SetShaderParam(SceneShaderMatrixPtr colorize, SceneShaderFloat4Ptr frontColorMul,
                        SceneShaderFloat4Ptr fgColorMul);

    // Ends every effect and the special finish at once (with a bound colour
    // matrix only).
    void ResetEffect();

    // Each starts its effect for `frames` frames (at least one) from the
    // current colour matrix; nothing happens during the special finish or
    // without a colour matrix.
    void StartOpt16(std::uint32_t frames);    // grey
    void StartOpt65(std::uint32_t frames);    // red from red and green
    void StartOpt66(std::uint32_t frames);    // full red at once, foreground hidden
    void StartBlackOut(std::uint32_t frames); // black
    // The grey pulse after the last team member's knock-out, until the next
    // reset.
    void StartLastMemberKOFlash();
    // The special finish: the running effect ends, the front layer fades out
    // until the finish movie stops, and no effect starts until the next
    // reset.
    void StartVelmoFinish();

    void OnRendererEvent(int code) override { Update(code); }
    void Update(int code);

    UpdateMethodType GetUpdateMethodType() const noexcept;
    bool HasFinishListener() const noexcept { return m_FinishListener != nullptr; }

    // The battle snapshot's form; the step number is read first and applied
    // last, and a number other than 0, 1 or 2 leaves the step as it was.
    template <class Archive>
    void save(Archive& archive, const unsigned int version) const;
    template <class Archive>
    void load(Archive& archive, const unsigned int version);
    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    using UpdateMethod = void (BattleBGColorManager::*)();

    void Start(std::uint32_t frames, const halde::HdMatrix4& attack, const halde::HdMatrix4& sustain, float attackRate);
    void UpdateAttack();
    void UpdateSustain();
    void UpdateRelease();
    // After an attack or sustain step: the frames run down, then release.
    void CountDownEffect();
    void EndStartEffect();
    void SetColorize(const halde::HdMatrix4& matrix);
    void SetFrontAlpha(float alpha);
    void SetUpdateMethodType(std::int32_t type);

    template <class Archive>
    void SerializeMembers(Archive& archive);

    std::unique_ptr<VelmoFinishListener> m_FinishListener;
    UpdateMethod m_UpdateMethod = &BattleBGColorManager::UpdateRelease;

public:
    halde::HdMatrix4 m_BeginMat = halde::HdMatrix4::Identity();
    halde::HdMatrix4 m_AttackMat = halde::HdMatrix4::Identity();
    halde::HdMatrix4 m_SustainMat = halde::HdMatrix4::Identity();
    halde::HdMatrix4 m_BaseMat = halde::HdMatrix4::Identity();
    float m_AttackRate = 0.0f;
    float m_DecayRate = 0.0f;
    float m_ReleaseRate = 0.0f;
    float m_SustainLevel = 0.0f;
    float m_Alpha = 1.0f;
    std::uint32_t m_FrameCounter = 0;
    std::uint32_t m_KOFlashCounter = 0;

private:
    SceneShaderMatrixPtr m_Colorize;
    SceneShaderFloat4Ptr m_FrontColorMul;
    SceneShaderFloat4Ptr m_FgColorMul;

public:
    bool m_flgRedAttack = false;
    bool m_FlgBound = false;
    bool m_FlgSpecialFinish = false;
    bool m_FlgSpecialFinishStop = false;
    bool m_FlgStartEffect = false;
};

template <class Archive>
void BattleBGColorManager::SerializeMembers(Archive& archive)
{
    using boost::serialization::make_nvp;
    archive& make_nvp("m_BeginMat", m_BeginMat);
    archive& make_nvp("m_AttackMat", m_AttackMat);
    archive& make_nvp("m_SustainMat", m_SustainMat);
    archive& make_nvp("m_BaseMat", m_BaseMat);
    archive& make_nvp("m_AttackRate", m_AttackRate);
    archive& make_nvp("m_DecayRate", m_DecayRate);
    archive& make_nvp("m_ReleaseRate", m_ReleaseRate);
    archive& make_nvp("m_SustainLevel", m_SustainLevel);
    archive& make_nvp("m_Alpha", m_Alpha);
    archive& make_nvp("m_FrameCounter", m_FrameCounter);
    archive& make_nvp("m_flgRedAttack", m_flgRedAttack);
    archive& make_nvp("m_FlgStartEffect", m_FlgStartEffect);
}

template <class Archive>
void BattleBGColorManager::save(Archive& archive, const unsigned int /*version*/) const
{
    const std::int32_t type = GetUpdateMethodType();
    archive << boost::serialization::make_nvp("updateMethodType", type);
    // Saving writes the members and changes nothing.
    const_cast<BattleBGColorManager&>(*this).SerializeMembers(archive);
}

template <class Archive>
void BattleBGColorManager::load(Archive& archive, const unsigned int /*version*/)
{
    std::int32_t type = 0;
    archive >> boost::serialization::make_nvp("updateMethodType", type);
    SerializeMembers(archive);
    SetUpdateMethodType(type);
}

} // namespace application

HD_ARCHIVE_PLAIN(application::BattleBGColorManager)

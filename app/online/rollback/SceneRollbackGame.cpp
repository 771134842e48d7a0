#include "app/online/rollback/SceneRollbackGame.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "app/battle/profile/BattleProfile.h"
#include "app/battle/profile/BattleProfileEnvironment.h"
#include "app/core/Renderer.h"
#include "app/snapshot/SerializeManager.h"

namespace application {

namespace {

// A save of the snapshot manager's form, taken into a saved frame.
template <class Save>
bool TakeSave(RollbackGame::SavedFrame& saved, Save&& save)
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    if (!save(&block, &length)) {
        std::free(block);
        return false;
    }
    saved.m_Block = block;
    saved.m_Length = length;
    return true;
}

// The hash of the battle's state just saved: its hash-save's crc32.
std::uint32_t HashBattle()
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    SerializeManager& manager = SerializeManager::GetInstance();
    const bool saved = manager.SaveBattleSceneHashBlock(&block, &length);
    const std::uint32_t hash = saved ? SerializeManager::HashBlock(block, static_cast<std::size_t>(length)) : 0;
    std::free(block);
    return hash;
}

} // namespace

SceneRollbackGame::SceneRollbackGame(std::function<void()> stepCatchUp) : m_StepCatchUp(std::move(stepCatchUp))
{
    if (!m_StepCatchUp) m_StepCatchUp = [] { Renderer::GetInstance().StepCatchUp(); };
}

std::string SceneRollbackGame::ChooseName()
{
    m_SceneName.clear();
    for (const char* name : std::array{kBattleScene, kCharacterSelectScene, kOrderSelectScene}) {
        if (SerializeManager::IsSceneRunning(name)) {
            m_SceneName = name;
            break;
        }
    }
    return m_SceneName;
}

bool SceneRollbackGame::IsSynchronisedScene() const noexcept
{
    return m_SceneName == kBattleScene || m_SceneName == kCharacterSelectScene ||
           m_SceneName == kOrderSelectScene;
}

bool SceneRollbackGame::IsPastRoundEnd(std::int32_t frameCount)
{
    const std::int32_t end = BattleProfile::GetInstance().m_RoundEndFrame;
    return end >= 0 && frameCount >= end;
}

// An online fighter whose health fell below 0 counts as dead only once
// that frame is confirmed, and its knock-out is acted out from there: the
// frames up to the round's end are simulated by when each peer learnt the
// inputs, not by the inputs alone, so their hashes are left out (0).
bool SceneRollbackGame::IsKnockOutPending()
{
    BattleProfileEnvironment& environment = BattleProfileEnvironment::GetCurrent();
    return environment.IsFighterHealthBelowZero(0) || environment.IsFighterHealthBelowZero(1);
}

bool SceneRollbackGame::SaveFrame(std::int32_t frameCount, SavedFrame& saved)
{
    saved = {};
    SerializeManager& manager = SerializeManager::GetInstance();
    if (IsBattle()) {
        if (IsPastRoundEnd(frameCount)) return false;
        if (!TakeSave(saved, [&manager](std::uint8_t** b, std::int32_t* l) { return manager.SaveBattleScene(b, l); })) {
            return false;
        }
        saved.m_Hash = IsKnockOutPending() ? 0 : HashBattle();
        return true;
    }
    bool taken = false;
    if (m_SceneName == kCharacterSelectScene) {
        taken = TakeSave(saved, [&manager](std::uint8_t** b, std::int32_t* l) {
            return manager.SaveCharacterSelectScene(b, l);
        });
    } else if (m_SceneName == kOrderSelectScene) {
        taken = TakeSave(saved,
                         [&manager](std::uint8_t** b, std::int32_t* l) { return manager.SaveOrderSelectScene(b, l); });
    }
    if (taken) saved.m_Hash = SerializeManager::HashBlock(saved.m_Block, static_cast<std::size_t>(saved.m_Length));
    return taken;
}

bool SceneRollbackGame::LoadFrame(std::int32_t frameCount, const std::uint8_t* block, std::int32_t length)
{
    SerializeManager& manager = SerializeManager::GetInstance();
    if (IsBattle()) {
        // Past the round's end nothing was saved, and nothing is put back.
        if (IsPastRoundEnd(frameCount)) return true;
        return manager.LoadBattleScene(block, length);
    }
    const bool selectScene = m_SceneName == kCharacterSelectScene || m_SceneName == kOrderSelectScene;
    if (!selectScene || !SerializeManager::IsSceneRunning(m_SceneName.c_str()) || block == nullptr || length <= 0) {
        return true;
    }
    return m_SceneName == kCharacterSelectScene ? manager.LoadCharacterSelectScene(block, length)
                                                : manager.LoadOrderSelectScene(block, length);
}

void SceneRollbackGame::FreeFrame(std::uint8_t* block) { std::free(block); }

void SceneRollbackGame::AdvanceFrame(std::int32_t frameCount)
{
    if (!IsSynchronisedScene()) return;
    if (IsBattle() && IsPastRoundEnd(frameCount)) return;
    m_StepCatchUp();
}

} // namespace application

/*
 * Turns the session's save, load and advance requests into snapshot-manager calls for the one
 * scene ChooseName picked; m_SceneName steers them, so ChooseName has to run first. In battle a
 * save makes two blocks: the full one, which goes to the session, and a hash-save kept here in a
 * ring indexed by frame. ReportFrame later loads that hash-save into the live battle, archives it
 * and restores the running state. Select scenes keep no frames and so cannot be reported.
 */
#include "app/online/rollback/SceneRollbackGame.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/battle/BattleSyncBarrier.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/snapshot/BattleSceneArchiveData.h"
#include "app/snapshot/SerializeManager.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

// A save of the snapshot manager's form, taken into a saved frame.
template <class Save>
bool TakeSave(RollbackGame::SavedFrame& saved, Save&& save)
{
    // Starting from null lets the failure path free the block whether or not the save allocated
    // one. `saved` is written only on success.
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

} // namespace

std::uint32_t SceneRollbackGame::HashAndKeepBattle(std::int32_t frameCount)
{
    std::uint8_t* block = nullptr;
    std::int32_t length = 0;
    const bool saved = SerializeManager::GetInstance().SaveBattleSceneHashBlock(&block, &length);
    KeptFrame& kept = SlotOf(frameCount);
    // The slot is the frame modulo 128, so frame 130 replaces frame 2. A failed save also takes
    // the slot over, marked -1 so that ReportFrame and ReleaseReportFrames pass it by, and the
    // hash becomes 0, which peers do not compare.
    kept.m_Frame = saved ? frameCount : -1;
    // Frees the block the slot held before. The slot now owns the new one, so the raw pointer is
    // still valid for the hashing below.
    kept.m_Block.reset(block);
    kept.m_Length = length;
    return saved ? SerializeManager::HashBlock(block, static_cast<std::size_t>(length)) : 0;
}

SceneRollbackGame::SceneRollbackGame(std::function<void()> stepCatchUp) : m_StepCatchUp(std::move(stepCatchUp))
{
    // Calling an empty std::function throws, so AdvanceFrame relies on a step being set here.
    if (!m_StepCatchUp) m_StepCatchUp = [] { Renderer::GetInstance().StepCatchUp(); };
}

std::string SceneRollbackGame::ChooseName()
{
    BattleSyncBarrier::GetInstance().Reset();
    // Cleared first, so that a call finding no running scene answers empty and not the previous
    // match's scene.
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

bool SceneRollbackGame::SaveFrame(std::int32_t frameCount, SavedFrame& saved)
{
    // Emptied up front, so each return of false leaves `saved` empty as the interface promises.
    saved = {};
    SerializeManager& manager = SerializeManager::GetInstance();
    if (IsBattle()) {
        if (!TakeSave(saved, [&manager](std::uint8_t** b, std::int32_t* l) { return manager.SaveBattleScene(b, l); })) {
            return false;
        }
        // A failed hash-save does not fail the frame: the hash is 0 and the full block can still
        // be rolled back to.
        saved.m_Hash = HashAndKeepBattle(frameCount);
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

bool SceneRollbackGame::LoadFrame(std::int32_t /*frameCount*/, const std::uint8_t* block, std::int32_t length)
{
    SerializeManager& manager = SerializeManager::GetInstance();
    if (IsBattle()) return manager.LoadBattleScene(block, length);
    const bool selectScene = m_SceneName == kCharacterSelectScene || m_SceneName == kOrderSelectScene;
    // The scene was chosen at the session's start and may have ended since. With no running scene
    // or no block there is nothing to restore, and the answer is true because false would tell the
    // session that the match cannot go on identically.
    if (!selectScene || !SerializeManager::IsSceneRunning(m_SceneName.c_str()) || block == nullptr || length <= 0) {
        return true;
    }
    return m_SceneName == kCharacterSelectScene ? manager.LoadCharacterSelectScene(block, length)
                                                : manager.LoadOrderSelectScene(block, length);
}

void SceneRollbackGame::FreeFrame(std::uint8_t* block) { std::free(block); }

void SceneRollbackGame::AdvanceFrame(std::int32_t /*frameCount*/)
{
    if (!IsSynchronisedScene()) return;
    m_StepCatchUp();
}

// In the order select, the frame from which the order counts as confirmed:
// the script marks both teams' members as selected there, a write no
// rollback may cross.
bool SceneRollbackGame::NeedsConfirmedInputs(std::int32_t frameCount)
{
    // Only the settled frame itself waits: if it is 240, frames 239 and 241 may still run on
    // predicted inputs.
    if (m_SceneName == kOrderSelectScene) return frameCount == BattleProfile::GetInstance().GetOrderSettledFrame();
    return IsBattle() && BattleSyncBarrier::GetInstance().IsBarrier(frameCount);
}

std::string SceneRollbackGame::ArchiveNameOf(std::int32_t frameCount, std::int32_t side)
{
    // Frame 1200 on side 1 gives "desync/frame1200_side1.xml". Two eleven-character numbers would
    // make 43 characters, well within the buffer.
    char name[64];
    std::snprintf(name, sizeof name, "desync/frame%d_side%d.xml", frameCount, side);
    return name;
}

bool SceneRollbackGame::ReportFrame(std::int32_t frameCount, std::int32_t side, FrameReport& report)
{
    // A negative frame would give a negative remainder and an index outside the ring, so it is
    // turned away before SlotOf.
    if (!IsBattle() || frameCount < 0) return false;
    const KeptFrame& kept = SlotOf(frameCount);
    // The slot may have passed to a later frame: once frame 133 is saved, slot 5 no longer answers
    // for frame 5.
    if (kept.m_Frame != frameCount || !kept.m_Block) return false;
    const std::string xml = WriteKeptArchive(kept.m_Block.get(), kept.m_Length, report);
    if (xml.empty()) return false;
    report.m_PartHashes = BattleStateParts::HashArchive(xml);
    const std::string name = ArchiveNameOf(frameCount, side);
    // The part hashes are already in the report, so a failed write costs only the archive:
    // m_ArchiveName is left unset and the call still succeeds.
    if (middleware::client::Client::GetInstance().Storage().FileWrite(name, xml.data(),
                                                                       static_cast<std::int32_t>(xml.size()))) {
        report.m_ArchiveName = name;
    } else {
        halde::DebugLogPrintf("> SceneRollbackGame: the state of frame %d could not be written to %s\n", frameCount,
                              name.c_str());
    }
    return true;
}

// The running state is saved whole and put back after the kept one was
// written, as the sync test writes the states it compares.
std::string SceneRollbackGame::WriteKeptArchive(const std::uint8_t* block, std::int32_t length, FrameReport& report)
{
    SerializeManager& manager = SerializeManager::GetInstance();
    std::uint8_t* running = nullptr;
    std::int32_t runningLength = 0;
    // The kept state is loaded over the live battle, so without a copy of the running state
    // nothing is touched.
    if (!manager.SaveBattleScene(&running, &runningLength)) return {};
    const std::unique_ptr<std::uint8_t, FreeBlock> runningOwner(running);
    std::string xml;
    BattlerNode* battler = BattlerNode::GetCurrent();
    if (battler != nullptr && manager.LoadBattleScene(block, length)) {
        const BattleProfile& profile = BattleProfile::GetInstance();
        // Round and clock are read while the kept state is loaded; after the restore below they
        // would be those of the running frame.
        report.m_Round = profile.m_Round;
        report.m_Clock = profile.GetRoundTime();
        std::uint8_t* text = nullptr;
        std::int32_t textLength = 0;
        if (manager.WriteBattleSceneArchive(BattleSceneArchiveData::ForBattle(*battler), &text, &textLength,
                                            SerializeManager::kArchiveXml)) {
            xml.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(textLength));
        }
        std::free(text);
    }
    // Runs whether or not the kept state loaded or was written, so a load that failed midway is
    // overwritten too.
    if (!manager.LoadBattleScene(running, runningLength)) {
        halde::DebugLogPrintf("> SceneRollbackGame: the running state could not be put back after a report\n");
    }
    return xml;
}

void SceneRollbackGame::ReleaseReportFrames(std::int32_t frameCount)
{
    // Slots are not in frame order once the ring has wrapped, so the whole ring is scanned. With
    // `frameCount` 100, frame 99 goes and frame 100 stays; assigning an empty entry frees the
    // block and marks the slot -1.
    for (KeptFrame& kept : m_Kept) {
        if (kept.m_Frame >= 0 && kept.m_Frame < frameCount) kept = {};
    }
}

} // namespace application

// Fuzz entry of the battle-block load: the bundled demo battle is booted
// once on the headless harness (the program's scene, battle and snapshot
// code on the recording fake device), then every input is loaded as a
// battle block through the snapshot manager. A refused block must leave the
// battle able to go on: the good block taken at boot loads again (the ending
// a caller gives a match after a failed load) and frames step. An accepted
// block is stepped as well, then the good block is put back, so that every
// input starts from the same battle.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/anim/AnimObjIdentity.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/PlayerPort.h"
#include "app/input/InputRoot.h"
#include "app/snapshot/SerializeManager.h"
#include "tarn_test/HeadlessHarness.h"

#ifndef TARN_DATA_DIR
#define TARN_DATA_DIR "data"
#endif

namespace {

using namespace application;

constexpr std::uint32_t kIdentitySeed = 0x5eed;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "BattleBlockFuzz: %s\n", what);
    std::abort();
}

class FuzzBattle {
public:
    static FuzzBattle& Get()
    {
        static FuzzBattle battle;
        return battle;
    }

    void Feed(const std::uint8_t* data, std::size_t size)
    {
        SerializeManager& manager = SerializeManager::GetInstance();
        const bool loaded = size <= 0x7FFFFFFF && manager.LoadBattleScene(data, static_cast<std::int32_t>(size));
        if (loaded) m_Harness.StepFrames(2);
        if (!manager.LoadBattleScene(reinterpret_cast<const std::uint8_t*>(m_GoodBlock.data()),
                                     static_cast<std::int32_t>(m_GoodBlock.size()))) {
            Fail("the battle's own block no longer loads");
        }
        m_Harness.StepFrame();
        if (!BattlerNode::GetCurrent()) Fail("the battle stopped");
    }

private:
    FuzzBattle()
    {
        InputRoot::GetInstance();
        AnimObjIdentity::Install(&m_Identities);
        if (!m_Harness.BootScriptHostWithin(60) || !m_Harness.StartBundledBattleWithin(300)) Fail("no battle");
        for (int frame = 0; frame < 300 && !IsSetUp(); ++frame) m_Harness.StepFrame();
        if (!IsSetUp()) Fail("the battle scene does not run");
        m_Harness.StepFrames(5);
        PlayerPort::GetInstance().SetOperationLock(false);
        std::uint8_t* block = nullptr;
        std::int32_t length = 0;
        if (!SerializeManager::GetInstance().SaveBattleScene(&block, &length)) Fail("the battle does not save");
        m_GoodBlock.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
        std::free(block);
    }
    static bool IsSetUp() { return BattlerNode::GetCurrent() && BattlerNode::GetCurrent()->GetShadowDraw(); }

    AnimObjIdentity m_Identities{kIdentitySeed};
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    std::string m_GoodBlock;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBattle::Get().Feed(data, size);
    return 0;
}

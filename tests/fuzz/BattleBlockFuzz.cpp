// Fuzz entry of the battle-block load: the bundled demo battle is booted
// once on the headless harness (the program's scene, battle and snapshot
// code on the recording fake device), then every input is loaded as a
// battle block through the snapshot manager. A refused block must leave the
// battle able to go on: the good block taken at boot loads again (the ending
// a caller gives a match after a failed load) and frames step. An accepted
// block is stepped as well, then the good block is put back, so that every
// input starts from the same battle. The game script goes on between the
// inputs, though: when a match ends, the next one is started from the
// title, and the good block is taken again from the new battle.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/anim/AnimObjIdentity.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/input/InputRoot.h"
#include "app/scene/SceneManager.h"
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
        if (!LoadGoodBlock()) {
            // The game script is no part of the block and goes on between the
            // inputs: a block that ends a round (a knock-out, a time-over)
            // moves its match on, and after the last round the next match
            // (started from the title) makes the battle scene afresh, which
            // takes no block until it runs. Only a running battle must take its own block.
            if (IsBattleSceneRunning()) Fail("the battle's own block no longer loads");
            if (!WaitForBattle()) Fail("the next match does not start");
            TakeGoodBlock();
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
        if (!WaitForBattle()) Fail("the battle scene does not run");
        TakeGoodBlock();
    }

    // Steps frames until the battle scene runs and is set up, then a few
    // more with the fighters free to move; false when it does not run. A
    // match that ended goes through its result screen back to the title,
    // where the next one is started.
    bool WaitForBattle()
    {
        const auto ready = [] { return IsBattleSceneRunning() && IsSetUp(); };
        for (int frame = 0; frame < 2400 && !ready(); ++frame) {
            if (tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)")) {
                tarn_test::HeadlessHarness::RunInGame("start_battle()");
            }
            m_Harness.StepFrame();
        }
        if (!ready()) return false;
        m_Harness.StepFrames(5);
        PlayerPort::GetInstance().SetOperationLock(false);
        return true;
    }

    void TakeGoodBlock()
    {
        std::uint8_t* block = nullptr;
        std::int32_t length = 0;
        if (!SerializeManager::GetInstance().SaveBattleScene(&block, &length)) Fail("the battle does not save");
        m_GoodBlock.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(length));
        std::free(block);
    }

    bool LoadGoodBlock()
    {
        return SerializeManager::GetInstance().LoadBattleScene(reinterpret_cast<const std::uint8_t*>(m_GoodBlock.data()),
                                                               static_cast<std::int32_t>(m_GoodBlock.size()));
    }

    // The scene the bundled game script names battle_scene.
    static bool IsBattleSceneRunning()
    {
        const SceneManager& scenes = SceneManager::GetInstance();
        return scenes.IsSceneRunning("battle_scene", false) || scenes.IsSceneRunning("battle_scene", true);
    }

    static bool IsSetUp() { return BattlerNode::GetCurrent() && BattlerNode::GetCurrent()->GetShadowDraw(); }

    AnimObjIdentity m_Identities{kIdentitySeed};
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    std::string m_GoodBlock;
};

} // namespace

// The harness makes the data folder the working directory at the first
// input (the program opens its files relative to it), and libFuzzer reads its
// corpus folders only after that input and writes new inputs and crash
// artifacts later still: a relative path on the command line would then name
// a place inside the data folder, and a relative seed folder would read as
// empty ("no interesting inputs were found"). So the folder and file
// arguments are made absolute before libFuzzer reads them.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-features_dir=", "-merge_control_file=", "-mutation_graph_file="};
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    const auto absolute = [](std::string_view path) {
        return path.empty() ? std::string() : std::filesystem::absolute(std::filesystem::path(path)).string();
    };
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        if (i > 0 && !argument.starts_with('-')) {
            argument = absolute(argument);
        } else {
            for (const char* flag : kPathFlags) {
                if (argument.starts_with(flag)) {
                    const std::size_t length = std::string_view(flag).size();
                    argument = std::string(flag) + absolute(std::string_view(argument).substr(length));
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBattle::Get().Feed(data, size);
    return 0;
}

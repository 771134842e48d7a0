#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/anim/CheatSwitches.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/io/FileData.h"
#include "app/io/PCSContainerWriter.h"
#include "app/io/PCSFileData.h"

namespace anim_test {

using application::AnimObj;
using application::AnimObjBank;
using application::AnimObjHook;
using application::AnimObjList;
using Journal = std::vector<std::string>;
template <class T>
using Ptr = halde::HdRefCountablePtr<T>;

// Event numbers of the fixture scripts.
constexpr int kIdle = 1;
constexpr int kActionEnd = 2;
constexpr int kGuardFirst = 11; // the eight guard events are 11 to 18

// The battle scripts' event table as the fixtures number it: "アイドル" 1,
// "アクション終了" 2, the eight guard events 11 to 18 in the order the
// objects list them. Installed while it lives.
class FakeEventTable final : public application::AnimObjEventTable {
public:
    FakeEventTable()
    {
        const char16_t* guards[] = {u"必ガード", u"屈み必ガード", u"強ガード", u"屈み強ガード",
                                    u"弱ガード", u"屈み弱ガード", u"小弱ガード", u"屈み小弱ガード"};
        int number = kGuardFirst;
        for (const char16_t* name : guards) m_Ids[name] = number++;
        m_Ids[u"アイドル"] = kIdle;
        m_Ids[u"アクション終了"] = kActionEnd;
        Install(this);
    }
    ~FakeEventTable() override { Install(nullptr); }

    int GetEventId(const char16_t* name) const override
    {
        auto found = m_Ids.find(name);
        return found == m_Ids.end() ? -1 : found->second;
    }
    std::string GetEventName(int event) const override { return "event" + std::to_string(event); }
    int GetIdleEvent() const override { return kIdle; }
    int GetActionEndEvent() const override { return kActionEnd; }

private:
    std::map<std::u16string, int> m_Ids;
};

// A hook that writes every call it receives to a journal.
class RecordingHook final : public AnimObjHook {
public:
    explicit RecordingHook(Journal& journal) : m_Journal(&journal) {}

    void OnAttach(AnimObj&) override { Record("OnAttach"); }
    void OnDetach(AnimObj& obj) override
    {
        Record("OnDetach");
        if (m_OnDetach) m_OnDetach(obj);
    }
    void OnPreStep(AnimObj&) override { Record("OnPreStep"); }
    void OnActionEvent(AnimObj&, int event) override { Record("OnActionEvent:" + std::to_string(event)); }
    void OnFrameBegin(AnimObj&) override { Record("OnFrameBegin"); }
    void OnPostStep(AnimObj&) override { Record("OnPostStep"); }
    void OnUpdateEnd(AnimObj& obj) override
    {
        Record("OnUpdateEnd");
        if (m_OnUpdateEnd) m_OnUpdateEnd(obj);
    }
    void OnMove(AnimObj&) override { Record("OnMove"); }
    void OnActionChanged(AnimObj&) override { Record("OnActionChanged"); }
    void GetDrawMethod(Ptr<application::DrawMethod>& method, AnimObj&, int, int, int, int& pass) override
    {
        Record("GetDrawMethod:" + std::to_string(pass));
        if (m_Passes) m_Passes(method, pass);
    }
    void GetChildHook(Ptr<AnimObjHook>&, AnimObj&, int) override {}
    void RegisterRect(AnimObj&, const float (&rect)[4], const application::CollisionEngine::RectParamSpecifier&) override
    {
        Record("RegisterRect:" + std::to_string(static_cast<int>(rect[0])));
    }
    void ApplyActionOption(AnimObj&, int option) override { Record("ApplyActionOption:" + std::to_string(option)); }
    bool TestCondition(AnimObj&, int kind) override
    {
        Record("TestCondition:" + std::to_string(kind));
        return m_Condition;
    }
    bool IsLastDamageBacked(AnimObj&) override { return m_LastDamageBacked; }
    void OnTransition(AnimObj&) override { Record("OnTransition"); }

    bool m_Condition = true;
    bool m_LastDamageBacked = false;
    std::function<void(AnimObj&)> m_OnDetach;
    std::function<void(AnimObj&)> m_OnUpdateEnd;
    std::function<void(Ptr<application::DrawMethod>&, int&)> m_Passes;

private:
    void Record(std::string entry) { m_Journal->push_back(std::move(entry)); }

    Journal* m_Journal;
};

// A sprite container with one empty image and no textures: enough for a
// bank, and no texture is ever made.
inline Ptr<application::PCSFileData> MakeSprites()
{
    application::PCSContainerWriter writer;
    writer.AddImage({});
    const std::vector<std::uint8_t> bytes = writer.Build();
    auto file = halde::MakeRefCounted<io_test::FakeFile>("fixture.pcs", bytes, static_cast<std::int64_t>(bytes.size()));
    application::PCSFileData::DeferredTextureLoader loader;
    return loader.ReadContainer(*file);
}

inline std::vector<std::uint8_t> ToBytes(std::string_view text) { return {text.begin(), text.end()}; }

// A bank that has loaded the script.
inline Ptr<AnimObjBank> MakeLoadedBank(std::string_view script, const std::string& name = "fixture/bank")
{
    auto bank = halde::MakeRefCounted<AnimObjBank>(name);
    application::FileData data(ToBytes(script));
    bank->Load(data, MakeSprites());
    return bank;
}

// Puts the shared battle state back as the program starts with it.
inline void ResetBattleState()
{
    application::GamePause& pause = application::GamePause::GetInstance();
    pause.m_FlgPauseRequested = false;
    pause.m_FlgPauseReply = false;
    pause.m_FlgStepRequested = false;
    pause.m_FlgWeakPauseReply = false;
    pause.m_FlgTrainingPause = false;
    pause.m_WeakPauseFrameCount = 0;
    pause.m_FlgWeakPauseOffTrigger = false;
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    counter.m_RemainingFrames = 0;
    counter.m_Accumulator = AnimObj::AllInstanceSlowTickCounter::kTickBit;
    counter.m_Step = 0;
    application::CheatSwitches::GetInstance() = application::CheatSwitches{};
    application::PlayerPort::GetInstance().Reset();
    application::BattleCamera::GetInstance().Reset(0.0f, 0.0f, 0.0f);
}

// The fixture of most suites: the event table, a journal and its hook, and
// one list per object made.
class AnimFixture : public ::testing::Test {
protected:
    void SetUp() override { ResetBattleState(); }
    void TearDown() override
    {
        m_Lists.clear();
        ResetBattleState();
    }

    // Makes an object of the bank into a list of its own.
    AnimObj& Make(AnimObjBank& bank, const char* name, Ptr<AnimObjHook> hook = nullptr)
    {
        if (!hook) hook = m_Hook;
        Ptr<AnimObjList> list;
        bank.CreateObject(list, hook, name, false);
        EXPECT_TRUE(list && list->GetFirst());
        m_Lists.push_back(list);
        return *list->GetFirst();
    }

    // Moves the object into another object's list, right behind the others.
    void JoinList(AnimObjList& list, AnimObj& obj) { list.PushBack(obj); }

    // The journal since the last call.
    Journal Take() { return std::exchange(m_Journal, {}); }

    FakeEventTable m_Events;
    Journal m_Journal;
    Ptr<RecordingHook> m_Hook = halde::MakeRefCounted<RecordingHook>(m_Journal);
    std::vector<Ptr<AnimObjList>> m_Lists;
};

} // namespace anim_test

// One battle frame of animation objects: UpdateAll on two lists of 32
// objects each, then the motion step of every object, as the battle node
// runs them. The fixture bank's actions step through cells that write a
// variable, and every object runs a move on both axes. The figure to compare
// is the time per frame against the 16.67 ms frame budget (Time / 16670 us).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/io/FileData.h"

namespace {

using namespace application;

constexpr int kObjectsPerList = 32;

constexpr const char* kBankScript = R"(
local function cell(duration)
  return { duration, function(o) local e = o.entered end, function(o) local x = duration * 2 end }
end
actions = {
  { cell(3), cell(2), cell(4), 1, name = "stand", category = 1 },
  { cell(2), cell(5), 2, name = "walk", category = 2 },
}
moves = {
  { function(v) return 1.5 end, function(v) return v * 0.98 end },
  { function(v) return -2 end, function(v) return v + 0.25, false end },
}
variables = { { function(v) return v end, function(v) return v + 1 end } }
objects = {
  body = {
    states = { { [1] = 1, [5] = 2 }, { [1] = 2, [5] = 1 } },
    behaviors = { function(o) return 1 end, function(o) return 2 end },
  },
}
)";

class QuietHook final : public AnimObjHook {
public:
    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(halde::HdRefCountablePtr<DrawMethod>&, AnimObj&, int, int, int, int&) override {}
    void GetChildHook(halde::HdRefCountablePtr<AnimObjHook>&, AnimObj&, int) override {}
};

class BenchEventTable final : public AnimObjEventTable {
public:
    int GetEventId(const char16_t*) const override { return -1; }
    std::string GetEventName(int) const override { return {}; }
    int GetIdleEvent() const override { return 1; }
    int GetActionEndEvent() const override { return 2; }
};

struct Battle {
    Battle()
    {
        AnimObjEventTable::Install(&m_Events);
        const std::string script = kBankScript;
        FileData data(std::vector<std::uint8_t>(script.begin(), script.end()));
        // The objects draw nothing here: the bank needs no sprite container.
        m_Bank->Load(data, nullptr);
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < kObjectsPerList; ++i) {
                halde::HdRefCountablePtr<AnimObjList> made;
                m_Bank->CreateObject(made, m_Hook, "body", false);
                AnimObj& obj = *made->GetFirst();
                obj.m_CollisionGroup = side;
                obj.m_MoveVxIndex = 1;
                obj.m_MoveVyIndex = 2;
                obj.m_AnimVariableSet[0].m_ModifierIndex = 1;
                // Spread the objects over the rates the battle uses.
                obj.m_ActionStepMul = (i % 3 == 0) ? 32768 : (i % 3 == 1 ? 65536 : 85196);
                m_Lists[side].PushBack(obj);
            }
        }
    }
    ~Battle() { AnimObjEventTable::Install(nullptr); }

    void Frame(int frame)
    {
        for (int side = 0; side < 2; ++side) {
            AnimObjList& list = m_Lists[(side + frame) & 1];
            // Some objects change state every few frames.
            if (frame % 7 == 0) list.GetFirst()->PostEvent(5);
            list.UpdateAll();
        }
        for (AnimObjList& list : m_Lists) {
            for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) obj->UpdateMove();
        }
    }

    BenchEventTable m_Events;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = halde::MakeRefCounted<AnimObjBank>("bench/fighter");
    halde::HdRefCountablePtr<AnimObjHook> m_Hook = halde::MakeRefCounted<QuietHook>();
    AnimObjList m_Lists[2];
};

void BM_AnimObjFrame(benchmark::State& state)
{
    Battle battle;
    int frame = 0;
    for (auto _ : state) battle.Frame(frame++);
}
BENCHMARK(BM_AnimObjFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

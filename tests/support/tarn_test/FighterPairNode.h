#pragma once

#include <array>
#include <string>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneShaderMatrix.h"
#include "halde/HdMatrix4.h"
#include "halde/HdRefCountablePtr.h"

namespace tarn_test {

// Shows animation objects of two sides until the battle's own node exists:
// one object list per side, stepped and drawn as the battle steps them. A
// drawn frame updates side 0's list, then side 1's, then moves every object
// of both, then queues both lists' draws; a catch-up frame does the same
// without drawing. Every object of the node, the effects and children its
// objects make included, draws its images with one named draw method into
// the frame and is projected by one matrix: world x to the right and y up,
// the origin where the test puts it.
class FighterPairNode final : public application::SceneNode {
public:
    static constexpr int kSideCount = 2;

    FighterPairNode(std::string drawMethodName, const halde::HdMatrix4& projection)
        : m_Hook(halde::MakeRefCounted<Hook>(std::move(drawMethodName)))
    {
        m_Hook->m_Projection->SetMatrix(projection);
        for (auto& list : m_Lists) list = halde::MakeRefCounted<application::AnimObjList>();
    }
    ~FighterPairNode() override
    {
        // Objects go before the hook they report to.
        for (auto& list : m_Lists) list.Reset();
    }

    // Makes an object of a loaded bank (the described one of that name) at
    // the end of the side's list, at `x` on the ground, facing right
    // (facing 1) or left (-1); null when the bank makes none.
    application::AnimObj* Add(int side, application::AnimObjBank& bank, const char* name, float x, float facing)
    {
        halde::HdRefCountablePtr<application::AnimObjList> made;
        bank.CreateObject(made, halde::HdRefCountablePtr<application::AnimObjHook>(m_Hook.Get()), name, false);
        if (!made || made->IsEmpty()) return nullptr;
        application::AnimObj* obj = made->GetFirst();
        obj->m_Position = halde::HdVector3{x, 0.0f, 0.0f};
        obj->m_Flip = halde::HdVector3{facing, 1.0f, 1.0f};
        m_Lists[static_cast<std::size_t>(side & 1)]->PushBack(*obj);
        return obj;
    }

    application::AnimObjList& GetList(int side) const { return *m_Lists[static_cast<std::size_t>(side & 1)]; }

    void Load(application::FilePollableSet&) override {}
    void SubmitDraws(application::DrawOrderTable& table) override
    {
        Step();
        for (const auto& list : m_Lists) list->SubmitDrawsAll(table);
    }
    void Update() override { Step(); }

private:
    // Gives every object the node's projection and draw method, and is the
    // hook of the effects and children they make.
    class Hook final : public application::AnimObjHook {
    public:
        explicit Hook(std::string drawMethodName) : m_DrawMethodName(std::move(drawMethodName)) {}

        void OnAttach(application::AnimObj& obj) override { obj.SetDrawParam(m_Projection); }
        void GetDrawMethod(halde::HdRefCountablePtr<application::DrawMethod>& method, application::AnimObj&, int,
                           int, int, int&) override
        {
            method = application::DrawMethodFactory::GetInstance().Find(m_DrawMethodName, 0);
        }
        void GetChildHook(halde::HdRefCountablePtr<application::AnimObjHook>& hook, application::AnimObj&,
                          int) override
        {
            hook = halde::HdRefCountablePtr<application::AnimObjHook>(this);
        }

        std::string m_DrawMethodName;
        application::SceneShaderMatrixPtr m_Projection = halde::MakeRefCounted<application::SceneShaderMatrix>();
    };

    void Step()
    {
        for (const auto& list : m_Lists) list->UpdateAll();
        for (const auto& list : m_Lists) {
            for (application::AnimObj* obj = list->GetFirst(); obj; obj = list->GetNext(*obj)) obj->UpdateMove();
        }
    }

    halde::HdRefCountablePtr<Hook> m_Hook;
    std::array<halde::HdRefCountablePtr<application::AnimObjList>, kSideCount> m_Lists;
};

} // namespace tarn_test

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/io/FileData.h"
#include "halde/HdRefCountablePtr.h"

namespace tarn_test {

// Two real fighter bodies on the player port: one object of a one-action
// bank per side, each put under its side's controller, so that everything
// that reaches the fighters through the port (the AI, the scripts, the
// motion step) sees them. The test moves and turns them and sets their
// action's state through the objects' own fields; nothing steps them. On
// destruction the controllers drive no object again.
class FighterBodies {
public:
    FighterBodies()
    {
        static constexpr char kScript[] = R"(
actions = { { {4}, name = "stand", category = 0 } }
objects = { fighter = { states = { {} } } }
)";
        m_Bank->Load(application::FileData(std::vector<std::uint8_t>(kScript, kScript + sizeof kScript - 1)), nullptr);
        for (int side = 0; side < application::PlayerPort::kSideCount; ++side) {
            m_Bank->CreateObject(m_Lists[Index(side)], nullptr, "fighter", false);
            Controller(side).GetBodyDelegate().SetProxy(Body(side).GetProxy());
        }
    }
    ~FighterBodies()
    {
        for (int side = 0; side < application::PlayerPort::kSideCount; ++side) Remove(side);
    }
    FighterBodies(const FighterBodies&) = delete;
    FighterBodies& operator=(const FighterBodies&) = delete;

    // The side's object (also after Remove, which only takes it from the
    // controller).
    application::AnimObj& Body(int side) const { return *m_Lists[Index(side)]->GetFirst(); }

    // Puts the body at x on the ground, facing left when flipped.
    void Place(int side, float x, bool flipped)
    {
        Body(side).m_Position = halde::HdVector3{x, 0.0f, 0.0f};
        Body(side).m_Flip = halde::HdVector3{flipped ? -1.0f : 1.0f, 1.0f, 1.0f};
    }

    // The side's controller drives no object: the side has no fighter.
    static void Remove(int side)
    {
        Controller(side).GetBodyDelegate().SetProxy(halde::MakeRefCounted<application::AnimObj::WeakProxy>());
    }
    // The side's controller drives its body again.
    void Restore(int side) { Controller(side).GetBodyDelegate().SetProxy(Body(side).GetProxy()); }

private:
    static std::size_t Index(int side) { return static_cast<std::size_t>(side & 1); }
    static application::PlayerController& Controller(int side)
    {
        return application::PlayerPort::GetInstance().GetPlayer(side);
    }

    halde::HdRefCountablePtr<application::AnimObjBank> m_Bank =
        halde::MakeRefCounted<application::AnimObjBank>("fixture/fighter_bodies");
    std::array<halde::HdRefCountablePtr<application::AnimObjList>, application::PlayerPort::kSideCount> m_Lists;
};

} // namespace tarn_test

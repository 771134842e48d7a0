#include "app/anim/AnimObjHookClass.h"

#include <vector>

namespace application {

namespace {

std::vector<const AnimObjHookClass*>& Classes()
{
    static std::vector<const AnimObjHookClass*> classes;
    return classes;
}

} // namespace

void AnimObjHookClass::Register(const AnimObjHookClass& hookClass)
{
    if (FindByName(hookClass.GetName())) return;
    Classes().push_back(&hookClass);
}

const AnimObjHookClass* AnimObjHookClass::FindOf(const AnimObjHook* hook)
{
    if (!hook) return nullptr;
    for (const AnimObjHookClass* hookClass : Classes()) {
        if (hookClass->IsClassOf(*hook)) return hookClass;
    }
    return nullptr;
}

const AnimObjHookClass* AnimObjHookClass::FindByName(std::string_view name)
{
    for (const AnimObjHookClass* hookClass : Classes()) {
        if (name == hookClass->GetName()) return hookClass;
    }
    return nullptr;
}

} // namespace application

#pragma once

#include <string_view>

#include "CommandTestSupport.h"
#include "app/command/CommandTable.h"
#include "app/command/CommandTableFactory.h"
#include "app/script/LuaState.h"
#include "tarn_test/CapturingLog.h"

namespace tarn_test {

// A factory of its own on a fresh Lua state, with the command file's text
// run into it, and the tables built from it.
class CommandTableFixture {
public:
    CommandTableFixture() : m_State(application::LuaState::Create()), m_Factory(m_State) {}

    void Install(std::string_view text) { m_Factory.Install(text); }

    halde::HdRefCountablePtr<application::CommandTable> Build(
        int characterId, const application::CommandTable::BuildConditions& conditions = {})
    {
        return application::CommandTable::Build(m_Factory, characterId, conditions);
    }

    CapturingLog m_Log;
    ScopedDefaultRapidFireRates m_Rates;
    halde::HdRefCountablePtr<application::LuaState> m_State;
    application::CommandTableFactory m_Factory;
};

} // namespace tarn_test

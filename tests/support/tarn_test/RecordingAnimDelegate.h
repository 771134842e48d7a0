#pragma once

#include <vector>

#include "tarn_test/FakeFighterBody.h"

namespace tarn_test {

// A stand-in for an animation object seen through its delegate: it records
// the events posted to it, answers the category a test gives and reports no
// applied event; every other operation keeps or answers plain values.
class RecordingAnimDelegate final : public FakeFighterBody {
public:
    explicit RecordingAnimDelegate(int category = 0) { m_Category = category; }

    void PostEvent(int event) override { m_PostedEvents.push_back(event); }
    int GetLastAppliedEvent() override { return -1; }
    int GetPreviousAppliedEvent() override { return -1; }

    std::vector<int> m_PostedEvents;
};

} // namespace tarn_test

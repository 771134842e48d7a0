#pragma once

#include <optional>

#include "app/progress/GameProgressOnline.h"

namespace save_test {

// Online neighbours that answer what the test set: the statistics received
// or not, and a play record or none.
class FakeGameProgressOnline final : public application::GameProgressOnline {
public:
    bool IsStatisticsReceived() const override { return m_FlgStatisticsReceived; }
    const application::OnlineAccountData* GetPlayRecord() override { return m_Record ? &*m_Record : nullptr; }

    bool m_FlgStatisticsReceived = false;
    std::optional<application::OnlineAccountData> m_Record;
};

} // namespace save_test

#pragma once

#include <vector>

namespace application {

// The stage audience's listeners of battle events (a heavy quake is event
// 4). The stage objects that listen come with the stages. Game thread only.
class BattleAudienceDispatcher {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnAudienceEvent(int event) = 0;
    };

    // The program's listeners, in the order they joined.
    static std::vector<Listener*>& GetListeners();
};

} // namespace application

#include "app/video/VideoPlayerFactory.h"

namespace application {

VideoPlayerFactory& VideoPlayerFactory::GetInstance()
{
    static VideoPlayerFactory factory;
    return factory;
}

} // namespace application

#pragma once

namespace application {

// The size of display-size number 1 to 11 (640x360 up to 3840x2160, all
// 16:9); any other number gives -1 by -1. Answers the number unchanged.
int GetDisplayModeSize(int number, int& width, int& height);

} // namespace application

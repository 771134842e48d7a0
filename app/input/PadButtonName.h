#pragma once

#include <string>

namespace application {

class ControllerSettings;

// The display name of a pad control code for the pad in a pad slot of the
// controller settings. Codes 32 to 35 are the directions ("Up", "Down",
// "Left", "Right"). Codes 0 to 31 are buttons: on an Xbox 360, Xbox One,
// PS4, PS5 or Switch Pro controller a button-name key that the menus look up
// ("PS4_CROSS"; empty for codes 12 to 31), on any other pad "Button " and
// the button's number from 1. Other codes (the Z-axis halves 36 and 37, 255
// unbound) leave out as it was.
void GetPadButtonName(ControllerSettings& settings, int padSlot, int code, std::string& out);
// The same for the program's controller settings.
void GetPadButtonName(int padSlot, int code, std::string& out);

// The name of a button code for a controller type (ControllerTypeQuery
// numbering; 0 for no controller), as GetPadButtonName gives it.
void GetPadButtonNameForType(int controllerType, int code, std::string& out);

} // namespace application

#pragma once

// The player's settings as the game lives with them: read from the settings file at start-up,
// applied to the camera, the sound, the keys, the name and the window, and changed from the
// console (set, bind, unbind), each change saved at once.

#include "data/settings.h"

// Reads the settings file and applies it; a -n among the arguments keeps its name for the run.
void config_start(int argc, char** argv);
// The settings in force.
const settings& config_current();
// F11: fullscreen on or off, saved as the fullscreen setting.
void config_toggle_fullscreen();

// The console's commands: "set [NAME [VALUE]]", "bind [KEY [ACTION]]", "unbind KEY".
int cmd_set();
int cmd_bind();
int cmd_unbind();

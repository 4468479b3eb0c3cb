#pragma once

// Saves the map props, player and skybox to the current map file (editor mode only).
// 0 when saved, -1 when refused or failed (reported).
int map_write(bool editing);

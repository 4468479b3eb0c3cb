#pragma once

void mouse_update(int button, int state, int x, int y);
// The per-frame poll: drags in editor mode while the left button is held.
void mouse_process();

#pragma once
// The main window's position and size as kept in the user's profile, section "ostra_tl3300".
// The size is the window's outer (frame) size: right - left and bottom - top of the window.

struct WindowPlacement {
  int left = 0;
  int top = 0;
  int width = 300;
  int height = 300;
};

// Reads the four values ("left", "top" default "0"; "width", "height" default "300") with one
// read of the profile. A "top" outside 0 to 2999 resets all four to the defaults; a
// non-numeric value counts as 0.
WindowPlacement readWindowPlacement();

// Width and height clamped to 0..the extent of the screens, so that a profile cannot ask for a
// window (and its backing store) far larger than anything that can be shown.
WindowPlacement clampToScreens(WindowPlacement placement, int screensWidth, int screensHeight);

// The position moved so that at least 100 x 30 pixels of the window lie on the screens' bounding
// rectangle (x0, y0, width, height): a position far off every screen (a negative or huge value)
// would put the window where nobody can reach it.
WindowPlacement keepOnScreens(WindowPlacement placement, int x0, int y0, int width, int height);

// Writes "width", "height", "left" and "top", in this order, as decimal texts, with one write
// of the profile.
void writeWindowPlacement(const WindowPlacement& placement);

#pragma once
// The main window's position and size as kept in the user's profile, section "ostra_tl3300".

struct WindowPlacement {
  int left = 0;
  int top = 0;
  int width = 300;
  int height = 300;
};

// Reads the four values ("left", "top" default "0"; "width", "height" default "300"). A "top"
// outside 0 to 2999 resets all four to the defaults; a non-numeric value counts as 0.
WindowPlacement readWindowPlacement();

// Writes "width", "height", "left" and "top", in this order, as decimal texts.
void writeWindowPlacement(const WindowPlacement& placement);

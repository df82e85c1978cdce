#pragma once
// The device list index that the main view's command has just recorded; the password gate and
// the pages look the selected gateway up with GetCurDevice(g_selectedIndex).
extern int g_selectedIndex;

/*
 * Holds the shared device list selection, -1 until an index is recorded.
 */
#include "pages/Selection.h"

int g_selectedIndex = -1;

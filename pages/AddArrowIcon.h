#pragma once
// The picture on the pages' "Add" buttons (IDI_ADD_ARROW, resource 171): a downward arrow,
// painted so that no image file is needed.
#include <QIcon>

inline constexpr int IDI_ADD_ARROW = 171;

QIcon addArrowIcon();

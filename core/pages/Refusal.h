#pragma once
// What a page shows when it refuses an input: one message box, and the control that takes the
// focus afterwards.
#include <string>

#include "platform/Ui.h"

namespace rules {

struct Refusal {
  std::string text;
  std::string caption;
  plat::Icon icon = plat::Icon::Stop;
  int focusId = 0;         // control id that takes the focus; 0: the focus stays
  bool selectAll = false;  // also select the focus control's whole text
  std::string field{};     // the record field refused ("lan_port.net_mask"); empty: none
};

}  // namespace rules

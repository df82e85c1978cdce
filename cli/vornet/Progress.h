#pragma once
// Progress of a step over several gateways on stderr: a counter rewritten in place on a
// terminal, one plain line per gateway otherwise (logs, scripts).
#include <string>

#include "link/Vornet_lib.h"

namespace vornet {

class Progress {
 public:
  // `what` names the step: "reading", "writing", "waiting for".
  Progress(std::string what, int total, bool quiet = false);
  ~Progress();
  void step(int done, const device_info& gateway);

 private:
  std::string m_what;
  int m_total;
  bool m_terminal;
  bool m_quiet;
  bool m_drawn = false;
};

}  // namespace vornet

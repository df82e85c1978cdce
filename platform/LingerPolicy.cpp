#include "platform/LingerPolicy.h"

#include <algorithm>

namespace plat {
namespace {

// Figures from fewer waits than this are not trusted to pick a mode.
constexpr int kTrusted = 4;
// While either mode has fewer figures than that, the other is tried this often.
constexpr int kTryEarlyEvery = 8;
// A reply that took a second or more is a new exchange, not this peer's pace.
constexpr long kNotAPaceUs = 1000000;
constexpr int kMeasureEvery = 4;

}  // namespace

LingerPolicy::LingerPolicy(unsigned lingerUs, unsigned spinUs)
    : m_lingerUs(lingerUs), m_spinUs(std::min(spinUs, lingerUs)) {}

void LingerPolicy::addTo(double& avg, int& samples, long v) {
  avg = samples == 0 ? static_cast<double>(v) : avg + (static_cast<double>(v) - avg) / 8;
  if (samples < 1000) ++samples;
}

void LingerPolicy::add(Figures& f, long wallUs, long cpuUs) {
  addTo(f.wallUs, f.wallSamples, wallUs);
  if (cpuUs >= 0) addTo(f.cpuUs, f.cpuSamples, cpuUs);
}

bool LingerPolicy::spinPays() const {
  return m_spin.cpuSamples >= kTrusted && m_sleep.cpuSamples >= kTrusted &&
         m_spin.cpuUs <= m_sleep.cpuUs && m_spin.wallUs <= m_sleep.wallUs;
}

LingerPolicy::Plan LingerPolicy::plan(long budgetUs) {
  Plan p;
  const long limit = std::min<long>(budgetUs, m_lingerUs);
  if (limit <= 0) return p;
  // A wait that would likely end before the reply only adds a sleep to the host's own.
  if (m_replies > 0 && m_replyUs * 1.25 + 50 > static_cast<double>(limit)) return p;
  p.waitUs = static_cast<unsigned>(limit);
  p.mode = Mode::Sleep;
  if (m_spinUs == 0 || (m_replies > 0 && m_replyUs >= m_spinUs)) return p;
  ++m_waits;
  bool spin = spinPays();
  const bool early = std::min(m_spin.cpuSamples, m_sleep.cpuSamples) < kTrusted;
  const bool tryOther = m_waits % (early ? kTryEarlyEvery : kTryEvery) == 0;
  if (tryOther) spin = !spin;
  // The CPU of a wait costs two system calls to tell: every few waits suffice, and every try.
  p.measure = tryOther || m_waits % kMeasureEvery == 0;
  if (!spin) return p;
  p.mode = Mode::Spin;
  long spinFor = std::min<long>(limit, m_spinUs);
  if (m_replies > 0) spinFor = std::min<long>(spinFor, static_cast<long>(2 * m_replyUs) + 20);
  p.spinUs = static_cast<unsigned>(spinFor);
  return p;
}

void LingerPolicy::noteWait(const Plan& plan, long waitedUs, long cpuUs, bool got) {
  if (plan.mode == Mode::Return) return;
  if (!got) {
    // Timed out: the peer is slower than this wait (or its datagram was lost); either way the
    // next waits should not count on it coming soon.
    addTo(m_replyUs, m_replies, std::max<long>(waitedUs, plan.waitUs) * 2);
    return;
  }
  addTo(m_replyUs, m_replies, waitedUs);
  add(plan.mode == Mode::Spin ? m_spin : m_sleep, waitedUs, cpuUs);
}

void LingerPolicy::noteHostReply(long replyUs) {
  if (replyUs < 0 || replyUs >= kNotAPaceUs) return;
  addTo(m_replyUs, m_replies, replyUs);
}

}  // namespace plat

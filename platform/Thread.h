#pragma once
// Worker threads with a stop request, and waiting for one on the window thread without a
// deadlock: the window thread keeps serving messages (sendMessage calls of the worker included)
// while it waits.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace plat {

class Worker {
 public:
  explicit Worker(std::function<void(Worker&)> body);
  ~Worker();  // requests a stop and joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void requestStop() { m_stop.store(true); }
  bool stopRequested() const { return m_stop.load(); }
  bool finished() const { return m_done.load(); }
  // Wait for the end; on the window thread messages are served meanwhile.
  void join();

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace plat

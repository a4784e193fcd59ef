// A one-shot signal between the two background tasks of a task launcher:
// the shell-server task gives it once its listener is open, and the
// node-exporter task waits for it. Once given it stays given.
#ifndef VARLO_NEST_NODE_HEAD_H_
#define VARLO_NEST_NODE_HEAD_H_

#include <condition_variable>
#include <mutex>

namespace varlo::nest {

class NodeHead {
 public:
  // Gives the signal; later calls do nothing.
  void Give() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      given_ = true;
    }
    cv_.notify_all();
  }

  // Blocks until the signal has been given.
  void Wait() const {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return given_; });
  }

  bool Given() const {
    std::lock_guard<std::mutex> lock(mu_);
    return given_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool given_ = false;
};

}  // namespace varlo::nest

#endif  // VARLO_NEST_NODE_HEAD_H_

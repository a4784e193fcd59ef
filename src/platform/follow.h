// Follows a growing file by polling, as `varlo logs -f` needs it on shared
// file systems where change notifications do not work.
//
// Contract:
// - Start position: on the first open, `n` bytes before the end of the file.
//   A file shorter than `n` bytes, and n == 0, are followed from the
//   beginning. When `n` lands inside a line, the first line delivered is the
//   rest of that line.
// - The file need not exist: the follower waits until it does.
// - Lines are delivered whole and in file order, without their "\n" (a "\r"
//   before it stays). There is no length limit. An unterminated last line is
//   held back until its "\n" arrives.
// - Every poll interval the follower looks at the path: when it names another
//   file (replaced, renamed over), the rest of the old file is read and
//   delivered first, then the new file is followed from its start; when the
//   path is gone, the rest of the old file is delivered and the follower waits
//   for a new file; when the file became shorter than what was read
//   (truncated), it is read again from its start. In each of these cases an
//   unterminated last line of what was read so far is delivered as a line,
//   since no "\n" can complete it any more. A file truncated and refilled
//   beyond the old read position between two polls cannot be told from one
//   that only grew. A failure to look at the path other than its absence is
//   taken as no change and looked at again at the next poll.
// - Hand-off: the reading thread blocks on each line until Next() takes it;
//   no line is read ahead into a queue.
// - The follower stops for good when Stop() is called or when the file cannot
//   be read (an open failure other than absence, a read error); then Next()
//   returns std::nullopt and status() tells why. It writes no diagnostics.
// - Next() is for one consumer thread; Stop() and the destructor may be called
//   from any thread, also while Next() blocks. The destructor stops and joins
//   the reading thread.
#ifndef VARLO_PLATFORM_FOLLOW_H_
#define VARLO_PLATFORM_FOLLOW_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/error.h"

namespace varlo::platform {

class Follower {
 public:
  static constexpr std::chrono::milliseconds kDefaultPollInterval{250};

  // Starts following `path`. Fails only for a negative `n` or when the
  // reading thread cannot be created; problems with the file itself end the
  // follow later (see status()).
  static Result<std::unique_ptr<Follower>> Start(
      std::string path, int64_t n, std::chrono::milliseconds poll_interval = kDefaultPollInterval);

  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // The next line, blocking until there is one; std::nullopt once the
  // follower has stopped.
  std::optional<std::string> Next();

  // Stops following and waits for the reading thread to end. Idempotent.
  void Stop();

  // Why the follower stopped: success after Stop(), the error that ended it
  // otherwise ("read /path: Is a directory"). Success while still running.
  Status status() const;

 private:
  class Reader;  // the state of the reading thread

  Follower(std::string path, int64_t n, std::chrono::milliseconds poll_interval);

  // Called by the reading thread. Offer() blocks until the line is taken and
  // returns false when the follower is stopping.
  bool Offer(std::string line, std::stop_token stop);
  void Close(Status why);
  bool Sleep(std::stop_token stop);

  const std::string path_;
  const int64_t n_;
  const std::chrono::milliseconds poll_interval_;

  // The hand-off. `phase_` is written under `mu_` and also read without it,
  // so that either side can spin briefly before sleeping on `cv_`: at
  // the pace of a fast writer, parking a thread for every line would cost
  // more than the line itself.
  enum Phase : int { kEmpty, kOffered, kClosed };
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::atomic<int> phase_{kEmpty};
  std::string slot_;  // the line on offer while phase_ is kOffered
  bool reader_waiting_ = false;
  bool consumer_waiting_ = false;
  Status status_;

  std::jthread thread_;  // last: joined before the members above go away
};

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_FOLLOW_H_

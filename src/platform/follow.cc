#include "platform/follow.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace varlo::platform {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Spins for a short while as long as `busy()` holds: long enough to cover the
// other side's work on one line, short enough not to matter when idle.
template <typename Busy>
void SpinWhile(Busy busy) {
  constexpr int kPauses = 64;
  constexpr int kYields = 1000;
  for (int i = 0; i < kPauses + kYields && busy(); ++i) {
    if (i < kPauses) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Absence of the file, as opposed to a file we may not read.
bool IsAbsent(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

// Everything the reading thread owns: the open file, how far it was read, and
// the start of a line whose "\n" has not arrived yet.
class Follower::Reader {
 public:
  Reader(Follower* f, std::stop_token stop) : f_(f), stop_(std::move(stop)) {}
  ~Reader() { CloseFile(); }

  // Runs until stopped or until the file cannot be read.
  Status Run() {
    bool first_open = true;
    while (!stop_.stop_requested()) {
      if (fd_ < 0) {
        auto opened = Open(first_open);
        if (!opened) return Fail(opened.error());
        if (!*opened) {
          if (!f_->Sleep(stop_)) break;
          continue;
        }
        first_open = false;
      }
      auto more = ReadAvailable();
      if (!more) return Fail(more.error());
      if (!*more || !f_->Sleep(stop_)) break;
      auto checked = Check();
      if (!checked) return Fail(checked.error());
      if (!*checked) break;
    }
    return {};
  }

 private:
  // Opens the path; false when there is no file there yet. The first open of
  // all places the reader `n` bytes before the end.
  Result<bool> Open(bool first_open) {
    const std::string& path = f_->path_;
    // Non-blocking, so that a FIFO at the path cannot hang the thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      const int err = errno;
      if (IsAbsent(err)) return false;
      return std::unexpected(Error(fmt::format("open {}: {}", path, ErrnoText(err))));
    }
    fd_ = fd;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      return std::unexpected(Error(fmt::format("stat {}: {}", path, ErrnoText(errno))));
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    regular_ = S_ISREG(st.st_mode);
    offset_ = 0;
    if (first_open && regular_ && f_->n_ > 0 && st.st_size > f_->n_) {
      offset_ = st.st_size - f_->n_;
      if (::lseek(fd_, offset_, SEEK_SET) < 0) {
        return std::unexpected(Error(fmt::format("seek {}: {}", path, ErrnoText(errno))));
      }
    }
    return true;
  }

  // Reads up to the current end, handing over every complete line. False
  // when stopped while handing over.
  Result<bool> ReadAvailable() {
    char buf[kReadChunk];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n == 0) return true;
      if (n < 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN) return true;
        return std::unexpected(Error(fmt::format("read {}: {}", f_->path_, ErrnoText(err))));
      }
      offset_ += n;
      size_t scan = pending_.size();
      pending_.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t nl; (nl = pending_.find('\n', scan)) != std::string::npos; scan = start) {
        if (!f_->Offer(pending_.substr(start, nl - start), stop_)) return false;
        start = nl + 1;
      }
      pending_.erase(0, start);
    }
  }

  // A line without "\n" at the end of a file being left is complete.
  bool FlushPending() {
    if (pending_.empty()) return true;
    std::string line = std::move(pending_);
    pending_.clear();
    return f_->Offer(std::move(line), stop_);
  }

  // Looks at the path after a poll interval. False when stopped.
  Result<bool> Check() {
    struct stat ps;
    if (::stat(f_->path_.c_str(), &ps) != 0) {
      // Only a missing file counts; other failures to look are passing
      // (a file server hiccup) and are looked at again at the next poll.
      if (IsAbsent(errno)) return LeaveFile();
      return true;
    }
    if (ps.st_dev != dev_ || ps.st_ino != ino_) return LeaveFile();
    struct stat fs;
    if (::fstat(fd_, &fs) != 0) {
      return std::unexpected(Error(fmt::format("stat {}: {}", f_->path_, ErrnoText(errno))));
    }
    if (regular_ && fs.st_size < offset_) {
      if (!FlushPending()) return false;
      if (::lseek(fd_, 0, SEEK_SET) < 0) {
        return std::unexpected(Error(fmt::format("seek {}: {}", f_->path_, ErrnoText(errno))));
      }
      offset_ = 0;
    }
    return true;
  }

  // The path no longer names our file: whatever was still written to it is
  // delivered before the file is let go. The open descriptor also keeps the
  // inode alive, so a new file at the path never shares its number.
  Result<bool> LeaveFile() {
    auto more = ReadAvailable();
    if (!more || !*more) return more;
    if (!FlushPending()) return false;
    CloseFile();
    return true;
  }

  void CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  Follower* f_;
  std::stop_token stop_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool regular_ = true;
  off_t offset_ = 0;
  std::string pending_;
};

Follower::Follower(std::string path, int64_t n, std::chrono::milliseconds poll_interval)
    : path_(std::move(path)), n_(n), poll_interval_(poll_interval) {}

Result<std::unique_ptr<Follower>> Follower::Start(std::string path, int64_t n,
                                                  std::chrono::milliseconds poll_interval) {
  if (n < 0) return Fail(fmt::format("negative offset {}", n));
  std::unique_ptr<Follower> f(new Follower(std::move(path), n, poll_interval));
  try {
    f->thread_ = std::jthread([self = f.get()](std::stop_token stop) {
      Status why = Reader(self, stop).Run();
      self->Close(std::move(why));
    });
  } catch (const std::system_error& e) {
    return Fail(fmt::format("start follower: {}", e.what()));
  }
  return f;
}

Follower::~Follower() { Stop(); }

std::optional<std::string> Follower::Next() {
  SpinWhile([this] { return phase_.load(std::memory_order_acquire) == kEmpty; });
  std::unique_lock lock(mu_);
  consumer_waiting_ = true;
  cv_.wait(lock, [this] { return phase_.load(std::memory_order_relaxed) != kEmpty; });
  consumer_waiting_ = false;
  if (phase_.load(std::memory_order_relaxed) == kClosed) return std::nullopt;
  std::string line = std::move(slot_);
  slot_.clear();
  phase_.store(kEmpty, std::memory_order_release);
  if (reader_waiting_) cv_.notify_all();
  return line;
}

void Follower::Stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  Close({});
}

Status Follower::status() const {
  std::lock_guard lock(mu_);
  return status_;
}

bool Follower::Offer(std::string line, std::stop_token stop) {
  {
    std::lock_guard lock(mu_);
    if (phase_.load(std::memory_order_relaxed) == kClosed) return false;
    slot_ = std::move(line);
    phase_.store(kOffered, std::memory_order_release);
    if (consumer_waiting_) cv_.notify_all();
  }
  SpinWhile(
      [&] { return phase_.load(std::memory_order_acquire) == kOffered && !stop.stop_requested(); });
  std::unique_lock lock(mu_);
  reader_waiting_ = true;
  cv_.wait(lock, stop, [this] { return phase_.load(std::memory_order_relaxed) != kOffered; });
  reader_waiting_ = false;
  return phase_.load(std::memory_order_relaxed) == kEmpty && !stop.stop_requested();
}

void Follower::Close(Status why) {
  std::lock_guard lock(mu_);
  if (phase_.load(std::memory_order_relaxed) == kClosed) return;
  phase_.store(kClosed, std::memory_order_release);
  slot_.clear();
  status_ = std::move(why);
  cv_.notify_all();
}

bool Follower::Sleep(std::stop_token stop) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, stop, poll_interval_, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace varlo::platform

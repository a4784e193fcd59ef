/*
 * Finds and runs external commands and collects their output. LookPath resolves a name through
 * PATH. Start spawns the command with posix_spawn, wiring each standard stream as inherited, a
 * pipe, /dev/null or, for stderr, the stdout pipe, and returns a Child owning the pid and the
 * parent's pipe ends. Wait reaps the process; the destructor closes open ends and reaps if Wait
 * was never called. LineReader splits a descriptor's data into lines within a bounded buffer.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/file.h"

extern char** environ;

namespace varlo::platform {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // Requires a regular file, so a directory with execute permission does not match.
  return S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string SignalName(int sig) {
  const char* s = strsignal(sig);
  std::string name = s ? s : fmt::format("signal {}", sig);
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

Result<std::string> LookPath(std::string_view name) {
  std::string n(name);
  if (n.find('/') != std::string::npos) {
    if (IsExecutableFile(n)) return n;
    return Fail(fmt::format("exec: \"{}\": {}", n,
                            ErrnoText(access(n.c_str(), X_OK) == 0 ? EACCES : errno)));
  }
  if (!n.empty()) {
    const char* path_env = getenv("PATH");
    std::string_view path = path_env ? path_env : "";
    size_t pos = 0;
    // Entries are tried in order, and an empty entry means the current directory. When PATH is
    // unset the search is skipped.
    while (pos <= path.size() && path_env) {
      size_t end = path.find(':', pos);
      if (end == std::string_view::npos) end = path.size();
      std::string dir(path.substr(pos, end - pos));
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + n;
      if (IsExecutableFile(candidate)) return candidate;
      pos = end + 1;
    }
  }
  return Fail(fmt::format("exec: \"{}\": executable file not found in $PATH", n));
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // Releases this object's own state first, closing its ends and reaping its process, then takes
    // o's. o is left at -1 so its destructor does nothing.
    this->~Child();
    pid_ = o.pid_;
    in_ = o.in_;
    out_ = o.out_;
    err_ = o.err_;
    o.pid_ = o.in_ = o.out_ = o.err_ = -1;
  }
  return *this;
}

Child::~Child() {
  // The pipes close before the blocking wait, so a child reading its stdin sees end of input
  // instead of waiting on the parent.
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
  if (pid_ > 0) {
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

void Child::CloseStdin() { CloseFd(in_); }
void Child::CloseStdout() { CloseFd(out_); }
void Child::CloseStderr() { CloseFd(err_); }

Status Child::Wait() {
  if (pid_ <= 0) return Fail("exec: not started");
  int st = 0;
  pid_t r;
  while ((r = waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
  }
  // Cleared whatever waitpid returned, so the destructor never waits on this pid again.
  pid_ = -1;
  if (r < 0) return Fail(fmt::format("wait: {}", ErrnoText(errno)));
  if (WIFEXITED(st)) {
    if (WEXITSTATUS(st) == 0) return {};
    return Fail(fmt::format("exit status {}", WEXITSTATUS(st)));
  }
  if (WIFSIGNALED(st)) return Fail("signal: " + SignalName(WTERMSIG(st)));
  return Fail("exit status unknown");
}

Result<Child> Start(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return Fail("exec: no command");
  auto path = LookPath(argv[0]);
  if (!path) return Fail(path.error());

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // In the child, signal dispositions are reset to default and the mask is emptied, so a signal
  // ignored by the parent, such as SIGPIPE, is not inherited as ignored.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  Child child;
  int child_ends[3] = {-1, -1, -1};
  // Closes the child's pipe ends and frees the spawn objects. The parent ends stay in child, whose
  // destructor closes them on an early return.
  auto cleanup = [&] {
    for (int& fd : child_ends) CloseFd(fd);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  };
  auto make_pipe = [&](int& parent_end, int& child_end, bool child_reads) -> bool {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    // For stdin the parent keeps the write end; for stdout and stderr it keeps the read end.
    // O_CLOEXEC keeps both out of the spawned program except where dup2 places one onto 0, 1 or 2.
    parent_end = child_reads ? p[1] : p[0];
    child_end = child_reads ? p[0] : p[1];
    return true;
  };
  const Stdio modes[3] = {options.in, options.out, options.err};
  int* parent_ends[3] = {&child.in_, &child.out_, &child.err_};
  for (int fd = 0; fd < 3; ++fd) {
    switch (modes[fd]) {
      case Stdio::kInherit:
        break;
      case Stdio::kPipe:
        if (!make_pipe(*parent_ends[fd], child_ends[fd], fd == 0)) {
          cleanup();
          return Fail(fmt::format("pipe: {}", ErrnoText(errno)));
        }
        posix_spawn_file_actions_adddup2(&fa, child_ends[fd], fd);
        break;
      case Stdio::kMerge:
        // Streams are set up in the order 0, 1, 2, so stdout's pipe already exists here. If stdout
        // is not piped, kMerge leaves stderr inherited.
        if (fd == 2 && child_ends[1] >= 0) {
          posix_spawn_file_actions_adddup2(&fa, child_ends[1], 2);
        }
        break;
      case Stdio::kNull:
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
    }
  }
  // Closes every descriptor from 3 up in the child, including the pipe originals already
  // duplicated onto 0 to 2.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, path->c_str(), &fa, &attr, args.data(), environ);
  cleanup();
  if (rc != 0) return Fail(fmt::format("fork/exec {}: {}", *path, ErrnoText(rc)));
  child.pid_ = pid;
  return child;
}

Status Run(const std::vector<std::string>& argv) {
  auto child = Start(argv);
  if (!child) return Fail(child.error());
  return child->Wait();
}

Status RunWithInput(const std::vector<std::string>& argv, std::string_view input) {
  auto child = Start(argv, {.in = Stdio::kPipe});
  if (!child) return Fail(child.error());
  // main ignores SIGPIPE, so a child that exits without reading ends the
  // write with EPIPE instead of ending us.
  int fd = child->stdin_fd();
  size_t off = 0;
  while (off < input.size()) {
    ssize_t n = write(fd, input.data() + off, input.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the child's status tells what went wrong
    }
    off += static_cast<size_t>(n);
  }
  child->CloseStdin();
  return child->Wait();
}

Result<std::string> Output(const std::vector<std::string>& argv) {
  auto r = CombinedOutput(argv);
  if (!r.status) return Fail(r.status.error());
  return std::move(r.output);
}

CombinedOutputResult CombinedOutput(const std::vector<std::string>& argv) {
  auto child = Start(argv, {.in = Stdio::kInherit, .out = Stdio::kPipe, .err = Stdio::kMerge});
  if (!child) return {"", Fail(child.error())};
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(child->stdout_fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  child->CloseStdout();
  auto st = child->Wait();
  return {std::move(out), std::move(st)};
}

LineReader::Next LineReader::Read(std::string_view* line) {
  for (;;) {
    // The search resumes past bytes already checked, so a long partial line is not rescanned after
    // every read.
    size_t nl = buf_.find('\n', start_ + scanned_);
    if (nl != std::string::npos) {
      size_t end = nl;
      // A CR before the LF is dropped, so 'ab\r\ncd' yields 'ab' first. The view points into buf_
      // and is valid only until the next Read or Drain.
      if (end > start_ && buf_[end - 1] == '\r') --end;
      *line = std::string_view(buf_).substr(start_, end - start_);
      start_ = nl + 1;
      scanned_ = 0;
      return Next::kLine;
    }
    scanned_ = buf_.size() - start_;
    if (eof_) {
      // A recorded read error is reported only after every buffered line has been returned.
      if (scanned_ == 0) return errno_ ? Next::kError : Next::kEnd;
      size_t end = buf_.size();
      if (end > start_ && buf_[end - 1] == '\r') --end;
      *line = std::string_view(buf_).substr(start_, end - start_);
      start_ = buf_.size();
      scanned_ = 0;
      return Next::kLine;
    }
    if (scanned_ >= max_) return Next::kTooLong;
    // Compact before reading more so the buffer never exceeds max_.
    if (start_ > 0) {
      buf_.erase(0, start_);
      start_ = 0;
    }
    // After compaction buf_ holds only the scanned_ pending bytes, which is below max_, so room is
    // at least 1.
    size_t room = max_ - buf_.size();
    size_t old = buf_.size();
    buf_.resize(old + std::min<size_t>(room, 65536));
    ssize_t n;
    do {
      n = read(fd_, buf_.data() + old, buf_.size() - old);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      buf_.resize(old);
      // End of file and a read error both stop further reads; errno_ keeps the error so Read can
      // return kError after the last line.
      eof_ = true;
      if (n < 0) errno_ = errno;
    } else {
      buf_.resize(old + static_cast<size_t>(n));
    }
  }
}

// Reads until end of file or error and discards all of it, along with anything still buffered.
// Later Read calls then return kEnd, or kError if a read error was recorded earlier.
void LineReader::Drain() {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  buf_.clear();
  start_ = scanned_ = 0;
  eof_ = true;
}

}  // namespace varlo::platform

#include "platform/follow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varlo::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

constexpr std::chrono::milliseconds kPoll = 5ms;
// How long a test waits for a line before it gives up; never reached when
// the follower works, so it only decides how long a broken follower hangs.
constexpr std::chrono::seconds kPatience = 30s;

void Write(const std::string& path, const std::string& data, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fd);
}
void Overwrite(const std::string& path, const std::string& data) { Write(path, data, O_TRUNC); }
void Append(const std::string& path, const std::string& data) { Write(path, data, O_APPEND); }

// Puts a complete file in place in one step, so that the follower never sees
// it half written.
void Install(const std::string& path, const std::string& data) {
  const std::string tmp = path + ".tmp";
  Overwrite(tmp, data);
  ASSERT_EQ(::rename(tmp.c_str(), path.c_str()), 0);
}

// Takes `count` lines. A follower that stalls is stopped after kPatience, so
// that the test fails with the lines it got instead of hanging.
std::vector<std::string> Take(Follower& f, size_t count) {
  std::jthread watchdog([&f](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, kPatience, [] { return false; });
    if (!stop.stop_requested()) f.Stop();
  });
  std::vector<std::string> lines;
  while (lines.size() < count) {
    auto line = f.Next();
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

using Lines = std::vector<std::string>;

class FollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "varlo-follow-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/job.out";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Follower> Follow(int64_t n) {
    auto f = Follower::Start(path_, n, kPoll);
    EXPECT_TRUE(f) << ErrorText(f);
    return f ? std::move(*f) : nullptr;
  }

  // Appends a marker line and expects it next: nothing was doubled or left
  // over before it.
  void ExpectNothingElse(Follower& f) {
    Append(path_, "END\n");
    EXPECT_EQ(Take(f, 1), Lines{"END"});
  }

  std::string dir_;
  std::string path_;
};

TEST_F(FollowTest, GrowingFile) {
  Overwrite(path_, "a\nb\n");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Take(*f, 2), (Lines{"a", "b"}));
  Append(path_, "c\n\nwith \"quotes\"\r\n");
  EXPECT_EQ(Take(*f, 3), (Lines{"c", "", "with \"quotes\"\r"}));
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, PartialLineIsHeldUntilItsNewline) {
  Overwrite(path_, "a\n");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Take(*f, 1), Lines{"a"});
  // "par" reaches the follower together with "b"; it must not come out alone.
  Append(path_, "b\npar");
  EXPECT_EQ(Take(*f, 1), Lines{"b"});
  Append(path_, "t");
  Append(path_, "ial\n");
  EXPECT_EQ(Take(*f, 1), Lines{"partial"});
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, InitialPosition) {
  struct Case {
    int64_t n;
    Lines first;
  };
  // "hello\nworld\n" is 12 bytes long.
  const Case cases[] = {
      {0, {"hello", "world"}},    // 0: from the beginning
      {100, {"hello", "world"}},  // shorter than n: from the beginning
      {12, {"hello", "world"}},   // exactly n bytes
      {6, {"world"}},             // at a line start
      {3, {"ld"}},                // inside a line: its rest comes first
      {1, {""}},                  // just before the last newline
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Overwrite(path_, "hello\nworld\n");
    auto f = Follow(c.n);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Take(*f, c.first.size()), c.first);
    ExpectNothingElse(*f);
    f.reset();
    ASSERT_EQ(::unlink(path_.c_str()), 0);
  }
}

TEST_F(FollowTest, FileThatAppearsLater) {
  auto f = Follow(4);
  ASSERT_NE(f, nullptr);
  // The initial position is taken on the file once it exists.
  Install(path_, "x\ny\nz\n");
  EXPECT_EQ(Take(*f, 2), (Lines{"y", "z"}));
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, TruncatedFileIsReadFromItsStart) {
  Overwrite(path_, "one\ntwo\nthree\n");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Take(*f, 3), (Lines{"one", "two", "three"}));
  Overwrite(path_, "4\n");
  EXPECT_EQ(Take(*f, 1), Lines{"4"});
  Append(path_, "5\n");
  EXPECT_EQ(Take(*f, 1), Lines{"5"});
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, TruncationCompletesAHeldBackLine) {
  Overwrite(path_, "a\nhalf");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Take(*f, 1), Lines{"a"});
  Overwrite(path_, "b\n");
  EXPECT_EQ(Take(*f, 2), (Lines{"half", "b"}));
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, DeletedAndCreatedAgain) {
  Overwrite(path_, "a\n");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Take(*f, 1), Lines{"a"});
  // Written just before the deletion: still delivered, from the old file.
  Append(path_, "b\nlast");
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  EXPECT_EQ(Take(*f, 2), (Lines{"b", "last"}));
  Overwrite(path_, "c\n");
  EXPECT_EQ(Take(*f, 1), Lines{"c"});
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, ReplacedByRename) {
  Overwrite(path_, "a\n");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Take(*f, 1), Lines{"a"});
  Append(path_, "b\n");
  Install(path_, "c\nd\n");
  EXPECT_EQ(Take(*f, 3), (Lines{"b", "c", "d"}));
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, MovedAwayThenNewFile) {
  Overwrite(path_, "a\n");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Take(*f, 1), Lines{"a"});
  ASSERT_EQ(::rename(path_.c_str(), (dir_ + "/job.out.1").c_str()), 0);
  Install(path_, "b\n");
  EXPECT_EQ(Take(*f, 1), Lines{"b"});
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, LongLineIsNotSplit) {
  const std::string long_line(3 * 1024 * 1024 + 7, 'x');
  Overwrite(path_, "");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  Append(path_, long_line.substr(0, 100000));
  Append(path_, long_line.substr(100000) + "\nshort\n");
  EXPECT_EQ(Take(*f, 2), (Lines{long_line, "short"}));
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, ConcurrentWriterLosesNothing) {
  Overwrite(path_, "");
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  constexpr int kLines = 20000;
  std::jthread writer([this] {
    std::string chunk;
    for (int i = 0; i < kLines; ++i) {
      chunk += std::to_string(i) + "\n";
      if (i % 97 == 0) {
        Append(path_, chunk);
        chunk.clear();
      }
    }
    Append(path_, chunk);
  });
  const Lines got = Take(*f, kLines);
  ASSERT_EQ(got.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(got[i], std::to_string(i));
  writer.join();
  ExpectNothingElse(*f);
}

TEST_F(FollowTest, StopEndsEveryWait) {
  // Waiting for a file that never comes.
  auto f = Follow(0);
  ASSERT_NE(f, nullptr);
  f->Stop();
  EXPECT_EQ(f->Next(), std::nullopt);
  EXPECT_TRUE(f->status());

  // A line on offer that nobody takes.
  Overwrite(path_, "a\nb\n");
  f = Follow(0);
  ASSERT_NE(f, nullptr);
  f->Stop();
  f->Stop();
  EXPECT_EQ(f->Next(), std::nullopt);

  // A consumer blocked in Next() on another thread.
  Overwrite(path_, "");
  f = Follow(0);
  ASSERT_NE(f, nullptr);
  std::optional<std::string> got = "unset";
  std::jthread consumer([&] { got = f->Next(); });
  f->Stop();
  consumer.join();
  EXPECT_EQ(got, std::nullopt);

  // Destroyed while the reader waits for its line to be taken.
  f = Follow(0);
  Append(path_, "x\n");
  f.reset();
}

TEST_F(FollowTest, UnreadablePathEndsTheFollow) {
  auto f = Follower::Start(dir_, 0, kPoll);
  ASSERT_TRUE(f) << ErrorText(f);
  EXPECT_EQ((*f)->Next(), std::nullopt);
  Status why = (*f)->status();
  ASSERT_FALSE(why);
  EXPECT_EQ(why.error().message(), "read " + dir_ + ": Is a directory");
}

TEST_F(FollowTest, NegativeOffsetIsRefused) {
  auto f = Follower::Start(path_, -1, kPoll);
  ASSERT_FALSE(f);
  EXPECT_EQ(ErrorText(f), "negative offset -1");
}

}  // namespace
}  // namespace varlo::platform

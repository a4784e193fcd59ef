#include "platform/term.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace varlo::platform {
namespace {

class PtyTest : public ::testing::Test {
 protected:
  // openpty gives a connected pair: the slave side is the terminal under test, and the master side
  // is used to set its window size.
  void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    close(slave_);
    close(master_);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtyTest, MakeRawAndRestore) {
  struct termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  // A fresh pty starts with echo and canonical mode on, so clearing them afterwards shows that
  // MakeRaw acted.
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_lflag & ICANON);
  auto saved = MakeRaw(slave_);
  ASSERT_TRUE(saved) << saved.error().message();
  struct termios raw;
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  // The character size is a multi-bit field, so it is masked with CSIZE and compared to CS8 rather
  // than tested as a flag.
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  ASSERT_TRUE(RestoreTerminal(slave_, *saved));
  struct termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(PtyTest, Size) {
  struct winsize ws {};
  ws.ws_row = 40;
  ws.ws_col = 120;
  // A size set on the master is what GetTermSize then reads back from the slave.
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  auto size = GetTermSize(slave_);
  ASSERT_TRUE(size) << size.error().message();
  EXPECT_EQ(size->columns, 120);
  EXPECT_EQ(size->rows, 40);
}

TEST(TermTest, NotATerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto raw = MakeRaw(p[0]);
  ASSERT_FALSE(raw);
  // A pipe is not a terminal, so both calls fail with the system's ENOTTY text in lower case.
  EXPECT_EQ(raw.error().message(), "inappropriate ioctl for device");
  auto size = GetTermSize(p[0]);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().message(), "inappropriate ioctl for device");
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace varlo::platform

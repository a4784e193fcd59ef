/*
 * Tests of the job shell server's helpers: the per-user port, login tokens, writing and removing
 * the token and host key files, the answerer that hands out a token for a login, and the
 * pseudo-terminal window size. File tests run in a fresh temporary directory that InTempDir makes
 * current, because writeTokenFile writes into the working directory. Answerer tests also put a
 * token file and a host key file from a freshly generated Ed25519 key there before each case.
 * Error messages are compared word for word, so rewording one in the server breaks these tests.
 */
#include "nest/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/file.h"
#include "varlo/shell.h"

namespace varlo::nest {
namespace {

namespace fs = std::filesystem;

// The expected ports pin the SHA-256 derivation. Any change to how UserPortFor hashes or maps a
// uid changes them, and with them the port that clients on other machines dial.
TEST(UserPortTest, KnownUsers) {
  EXPECT_EQ(UserPortFor(1001), 10332u);
  EXPECT_EQ(UserPortFor(0), 19250u);
  EXPECT_EQ(UserPortFor(1000), 31422u);
  EXPECT_EQ(UserPort(), UserPortFor(static_cast<int64_t>(getuid())));
}

// Negative and very large uids (2^40) must still map into the port range; only the upper bound is
// checked here.
TEST(UserPortTest, AlwaysAPort) {
  for (int64_t uid : {int64_t{-1}, int64_t{1}, int64_t{65534}, int64_t{1} << 40}) {
    EXPECT_LT(UserPortFor(uid), 65535u) << uid;
  }
}

// 24 random bytes in unpadded base64 give 24 * 4 / 3 = 32 characters. The alphabet check admits
// only the URL-safe set with '-' and '_'. Twenty distinct entries in the set show that no token
// repeated.
TEST(TokenTest, ThirtyTwoUrlSafeCharactersAndNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto token = generateToken();
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

// Runs each test in a directory of its own, as the server runs in the job's.
class InTempDir : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl names the new directory afterwards. A
  // failed ASSERT here stops the test before the working directory is changed.
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/varlo-shell-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  // Leaves the directory before removing it. Errors are dropped because WorkingDirectoryGone has
  // already removed dir_ itself.
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // O_TRUNC lets a rewrite, such as putting "garbage" into the host key file, replace all the old
  // content. The 0600 mode applies only when the file is created.
  static void Write(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  // lstat reports a link itself rather than its target. The 07777 mask keeps the permission,
  // setuid, setgid and sticky bits and drops the file type.
  static unsigned Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  fs::path old_;
  std::string dir_;
};

using WriteTokenFileTest = InTempDir;

// removeTokenFiles is given only the token path and must also remove the host key file beside it.
TEST_F(WriteTokenFileTest, WritesBothFilesOwnerOnly) {
  auto tf = writeTokenFile("ssh-rsa AAAAB3Nza\n");
  ASSERT_TRUE(tf) << tf.error().message();
  EXPECT_EQ(tf->path, Path(".varlo-token"));
  EXPECT_EQ(tf->token.size(), 32u);
  EXPECT_EQ(*platform::ReadFile(tf->path), tf->token);
  EXPECT_EQ(*platform::ReadFile(Path(".varlo-hostkey.pub")), "ssh-rsa AAAAB3Nza\n");
  EXPECT_EQ(Mode(tf->path), 0600u);
  EXPECT_EQ(Mode(Path(".varlo-hostkey.pub")), 0600u);
  removeTokenFiles(tf->path);
  EXPECT_FALSE(fs::exists(Path(".varlo-token")));
  EXPECT_FALSE(fs::exists(Path(".varlo-hostkey.pub")));
}

// The existing file is 0644 and longer than a token. The result must hold exactly the token, with
// no leftover 'o', and its mode must be narrowed to 0600; a create mode alone never changes an
// existing file's mode.
TEST_F(WriteTokenFileTest, ExistingFileIsTruncatedAndTightened) {
  Write(Path(".varlo-token"), std::string(100, 'o'));
  chmod(Path(".varlo-token").c_str(), 0644);
  auto tf = writeTokenFile("k\n");
  ASSERT_TRUE(tf) << tf.error().message();
  EXPECT_EQ(*platform::ReadFile(tf->path), tf->token);
  EXPECT_EQ(Mode(tf->path), 0600u);
}

// A symbolic link at the token path must make the open fail (ELOOP) instead of writing through to
// the target, which keeps its content.
TEST_F(WriteTokenFileTest, NeverWritesThroughALink) {
  const std::string victim = Path("victim");
  Write(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), Path(".varlo-token").c_str()), 0);
  auto tf = writeTokenFile("k\n");
  ASSERT_FALSE(tf);
  EXPECT_EQ(tf.error().message(), "writing token file: open " + Path(".varlo-token") +
                                      ": too many levels of symbolic links");
  EXPECT_EQ(*platform::ReadFile(victim), "precious");
  // The host key file written just before is taken back.
  EXPECT_FALSE(fs::exists(Path(".varlo-hostkey.pub")));
}

// Removing the current directory makes getcwd fail with ENOENT, so the error comes before any file
// is written.
TEST_F(WriteTokenFileTest, WorkingDirectoryGone) {
  ASSERT_EQ(rmdir(dir_.c_str()), 0);
  auto tf = writeTokenFile("k\n");
  ASSERT_FALSE(tf);
  EXPECT_EQ(tf.error().message(),
            "get current working directory: getwd: no such file or directory");
}

// Keys for the answerer tests; Ed25519 because it is quick to make.
struct Key {
  Key() { EXPECT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key), SSH_OK); }
  ~Key() { ssh_key_free(key); }
  // Builds the OpenSSH one-line form "type base64\n" that the host key file holds. libssh
  // allocates b64, and ssh_string_free_char releases it.
  std::string Line() const {
    char* b64 = nullptr;
    EXPECT_EQ(ssh_pki_export_pubkey_base64(key, &b64), SSH_OK);
    std::string line = std::string("ssh-ed25519 ") + b64 + "\n";
    ssh_string_free_char(b64);
    return line;
  }
  ssh_key key = nullptr;
};

class AnswererTest : public InTempDir {
 protected:
  // server_ is built before SetUp runs, so its key exists when its line is written.
  void SetUp() override {
    InTempDir::SetUp();
    Write(Path(".varlo-token"), "the-token\n");
    Write(Path(".varlo-hostkey.pub"), server_.Line());
  }
  platform::Result<std::vector<std::string>> Answer(const std::vector<std::string>& questions,
                                                    ssh_key presented) {
    return kiClientHandler("", "", questions, std::vector<bool>(questions.size(), false),
                           presented);
  }
  Key server_;
};

// The answer is the file's content with its trailing newline kept. The second call shows that
// spaces around the path are tolerated and that only the first of two questions gets an answer.
TEST_F(AnswererTest, AnswersWithTheFileContentUnchanged) {
  auto a = Answer({Path(".varlo-token") + "\n"}, server_.key);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(*a, std::vector<std::string>{"the-token\n"});
  // The client's answerer follows the same rules.
  auto b = varlo::kiHandler("name", "instruction", {"  " + Path(".varlo-token") + " \n", "more"},
                            {true, true}, server_.key);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(*b, std::vector<std::string>{"the-token\n"});
}

TEST_F(AnswererTest, NoQuestionNoAnswer) {
  auto a = Answer({}, server_.key);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->empty());
}

// id_rsa exists, so its refusal comes from its name and not from its absence. A different name, a
// suffix, a bare relative name and a trailing slash are each refused.
TEST_F(AnswererTest, RefusesAnyOtherFile) {
  Write(Path("id_rsa"), "secret");
  for (const std::string& q :
       {Path("id_rsa"), Path(".varlo-token.bak"), std::string("token"), Path(".varlo-token/")}) {
    auto a = Answer({q + "\n"}, server_.key);
    ASSERT_FALSE(a) << q;
    EXPECT_EQ(a.error().message(),
              "question names \"" + q + "\", which is not a .varlo-token file");
  }
}

// First the token file is replaced by a link, then it is restored and the host key file is
// replaced by a link; each is refused on its own.
TEST_F(AnswererTest, RefusesLinks) {
  const std::string elsewhere = Path("elsewhere");
  ASSERT_EQ(rename(Path(".varlo-token").c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), Path(".varlo-token").c_str()), 0);
  auto a = Answer({Path(".varlo-token")}, server_.key);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(),
            "check token file: " + Path(".varlo-token") + " is a symbolic link");

  ASSERT_EQ(unlink(Path(".varlo-token").c_str()), 0);
  ASSERT_EQ(rename(elsewhere.c_str(), Path(".varlo-token").c_str()), 0);
  ASSERT_EQ(rename(Path(".varlo-hostkey.pub").c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), Path(".varlo-hostkey.pub").c_str()), 0);
  auto b = Answer({Path(".varlo-token")}, server_.key);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(),
            "check host key file: " + Path(".varlo-hostkey.pub") + " is a symbolic link");
}

// Only root can give a file to another uid, so the expected message ends in "not to 0".
TEST_F(AnswererTest, RefusesFilesOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ASSERT_EQ(chown(Path(".varlo-token").c_str(), 4242, 4242), 0);
  auto a = Answer({Path(".varlo-token")}, server_.key);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(),
            "check token file: " + Path(".varlo-token") + " belongs to user id 4242, not to 0");
}

// Two refusals: a presented key that differs from the published one, and a published file that
// parses to no key at all.
TEST_F(AnswererTest, RefusesAServerWithAnotherKey) {
  Key other;
  auto a = Answer({Path(".varlo-token")}, other.key);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(),
            "check host key: the server's host key differs from the one "
            "published in " +
                Path(".varlo-hostkey.pub"));
  Write(Path(".varlo-hostkey.pub"), "garbage\n");
  auto b = Answer({Path(".varlo-token")}, server_.key);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(),
            "check host key: " + Path(".varlo-hostkey.pub") + " holds no public key");
}

TEST_F(AnswererTest, MissingTokenFile) {
  ASSERT_EQ(unlink(Path(".varlo-token").c_str()), 0);
  auto a = Answer({Path(".varlo-token")}, server_.key);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(),
            "check token file: lstat " + Path(".varlo-token") + ": no such file or directory");
}

// setWinsize takes width before height. The slave side must report rows 40, columns 120 and zero
// pixel sizes. The final call on fd -1 must simply return.
TEST(SetWinsizeTest, RowsAreHeightColumnsAreWidth) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  setWinsize(master, 120, 40);
  struct winsize ws {};
  ASSERT_EQ(ioctl(slave, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_row, 40);
  EXPECT_EQ(ws.ws_col, 120);
  EXPECT_EQ(ws.ws_xpixel, 0);
  EXPECT_EQ(ws.ws_ypixel, 0);
  close(slave);
  close(master);
  setWinsize(-1, 1, 1);  // a failure is ignored
}

}  // namespace
}  // namespace varlo::nest

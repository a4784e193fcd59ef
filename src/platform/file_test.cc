/*
 * Checks ReadFile's content and its exact messages for a missing path, a directory and an empty
 * path.
 */
#include "platform/file.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace varlo::platform {
namespace {

TEST(FileTest, ReadFileAndErrors) {
  std::string path = "/tmp/varlo-file-test-" + std::to_string(getpid());
  // The literal decays to a C string, so only "a" is written.
  std::ofstream(path) << "a\0b";
  auto r = ReadFile(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "a");
  unlink(path.c_str());
  EXPECT_EQ(ReadFile(path).error().message(), "open " + path + ": no such file or directory");
  EXPECT_EQ(ReadFile("/").error().message(), "read /: is a directory");
  EXPECT_EQ(ReadFile("").error().message(), "open : no such file or directory");
}

}  // namespace
}  // namespace varlo::platform

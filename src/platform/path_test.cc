/*
 * Table tests of the lexical path helpers, with each case naming its input so a failure points at
 * it.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace varlo::platform {
namespace {

TEST(PathTest, Clean) {
  // Covers '..' that climbs past the root, leading '..' kept in relative paths, and repeated or
  // trailing slashes.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},           {"/", "/"},         {"a//b/./c/", "a/b/c"}, {"/a/../../b", "/b"},
      {"../a/..", ".."},   {"a/../..", ".."},  {"./", "."},           {"/scratch/run/sim.out", "/scratch/run/sim.out"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(PathTest, JoinBaseExtension) {
  EXPECT_EQ(JoinPath("/scratch/run/", "sim.out"), "/scratch/run/sim.out");
  EXPECT_EQ(JoinPath("", "sim.out"), "sim.out");
  // The dir is cleaned together with the name: 'w/..' cancels out and './' is dropped.
  EXPECT_EQ(JoinPath("w/../x", "./a.err"), "x/a.err");
  // Each row gives BaseName and Extension for one input; a leading dot counts as an extension, so
  // '.hidden' is both.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"configs/run1.toml", "run1.toml", ".toml"},
      {"run.1.toml", "run.1.toml", ".toml"},
      {"noext", "noext", ""},
      {"dir/", "dir", ""},
      {".hidden", ".hidden", ".hidden"},
      {"..", "..", "."},
      {"", ".", ""},
      {"///", "/", ""},
      {"a.b/c", "c", ""},
  };
  for (auto [in, base, ext] : cases) {
    EXPECT_EQ(BaseName(in), base) << in;
    EXPECT_EQ(Extension(in), ext) << in;
  }
}

}  // namespace
}  // namespace varlo::platform

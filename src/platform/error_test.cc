/*
 * Checks that Wrap joins messages outermost first and keeps the wrapped error in cause(), that Is
 * matches only a whole leaf message, and that FailWrap's text reaches ErrorText.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

namespace varlo::platform {
namespace {

TEST(ErrorTest, WrapBuildsChainAndKeepsCause) {
  Error leaf("job not found");
  Error e = Wrap("cancel error", Wrap("find job", leaf));
  EXPECT_EQ(e.message(), "cancel error: find job: job not found");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "find job: job not found");
  EXPECT_TRUE(e.Is("job not found"));
  EXPECT_FALSE(e.Is("no jobs found"));
}

TEST(ErrorTest, ResultCarriesError) {
  auto f = []() -> Result<int> { return FailWrap("outer", Error("inner")); };
  auto r = f();
  ASSERT_FALSE(r);
  EXPECT_EQ(ErrorText(r), "outer: inner");
}

}  // namespace
}  // namespace varlo::platform

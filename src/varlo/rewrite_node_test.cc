#include "varlo/rewrite_node.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/testing/fake_tools.h"

namespace varlo {
namespace {

// A fake hostname first on PATH: prints $1-specific text and exits with a
// chosen status, to show that a failing hostname is still judged.
class RewriteNodeTest : public testing::Test {
 protected:
  void FakeHostname(const std::string& domain, const std::string& name, int status) {
    tools_.Write("hostname", "#!/bin/sh\nif [ \"$1\" = -d ]; then echo '" + domain +
                                 "'; else echo '" + name + "'; fi\nexit " + std::to_string(status) +
                                 "\n");
  }
  platform::testing::FakeTools tools_;
};

TEST_F(RewriteNodeTest, Table) {
  struct Case {
    std::string domain, name;
    int status;
    std::string want;
  } cases[] = {
      {std::string("x.") + VARLO_RIZERADIVA_DOMAIN, "login1", 0, "node07opa"},
      {std::string("x.") + VARLO_RIZERADIVA_DOMAIN, "login1", 1, "node07opa"},
      {"example.org", "zovez-login2", 0, "node07-opa"},
      {"example.org", "login3", 0, "node07"},
      {"", "", 1, "node07"},
  };
  for (const auto& c : cases) {
    FakeHostname(c.domain, c.name, c.status);
    EXPECT_EQ(RewriteNode("node07"), c.want) << c.domain << " " << c.name;
  }
}

TEST_F(RewriteNodeTest, MissingHostnameLeavesNode) {
  tools_.Only();
  EXPECT_EQ(RewriteNode("n1"), "n1");
}

}  // namespace
}  // namespace varlo

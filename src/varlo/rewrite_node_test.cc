#include "varlo/rewrite_node.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace varlo {
namespace {

namespace fs = std::filesystem;

// A fake hostname first on PATH: prints $1-specific text and exits with a
// chosen status, to show that a failing hostname is still judged.
class RewriteNodeTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varlo-rewrite-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    old_path_ = getenv("PATH");
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void FakeHostname(const std::string& domain, const std::string& name, int status) {
    std::ofstream(dir_ / "hostname")
        << "#!/bin/sh\nif [ \"$1\" = -d ]; then echo '" << domain << "'; else echo '" << name
        << "'; fi\nexit " << status << "\n";
    chmod((dir_ / "hostname").c_str(), 0755);
  }
  fs::path dir_;
  std::string old_path_;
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
  setenv("PATH", dir_.c_str(), 1);
  EXPECT_EQ(RewriteNode("n1"), "n1");
}

}  // namespace
}  // namespace varlo

// A temporary directory of fake programs put first on PATH, for tests of code
// that runs outside tools. The destructor restores PATH and removes the
// directory with everything written into it.
#ifndef VARLO_PLATFORM_TESTING_FAKE_TOOLS_H_
#define VARLO_PLATFORM_TESTING_FAKE_TOOLS_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace varlo::platform::testing {

class FakeTools {
 public:
  FakeTools() {
    char tmpl[] = "/tmp/varlo-test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const char* old = getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
  }
  ~FakeTools() {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  const std::string& dir() const { return dir_; }

  // Makes PATH hold the fake tools only, so a tool that was not faked is not found.
  void Only() { setenv("PATH", dir_.c_str(), 1); }

  // Writes the file `name` with exactly `text`, with permission bits `mode`.
  void Write(const std::string& name, const std::string& text, mode_t mode = 0755) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
  }

  // Writes the tool `name` with `body` after a bash shebang line. $FAKE_DIR
  // in the body is the directory of the fakes.
  void Add(const std::string& name, const std::string& body) {
    Write(name, "#!/bin/bash\nFAKE_DIR='" + dir_ + "'\n" + body + "\n", 0700);
  }

  // The contents of a file in the directory ("" when there is none).
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ + "/" + name); }

 private:
  std::string dir_;
  std::string old_path_;
};

}  // namespace varlo::platform::testing

#endif  // VARLO_PLATFORM_TESTING_FAKE_TOOLS_H_

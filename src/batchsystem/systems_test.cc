/*
 * Checks the job-script template engine: ExecTemplate renders a template against the record that
 * JobRequestValue builds from a Job, and its failures carry a prefix that tells a parse error from
 * an execution error.
 */
#include "batchsystem/systems.h"

#include <gtest/gtest.h>

namespace varlo::batchsystem {
namespace {

TEST(ExecTemplateTest, JobScriptFragments) {
  Job job;
  job.ExtraFlags = {"--exclusive", "--gres=gpu:1"};
  job.Nodes = 2;
  struct Case {
    std::string tmpl;
    std::string want;
  } cases[] = {
      {"{{range .ExtraFlags}}#SBATCH {{.}}\n{{end}}", "#SBATCH --exclusive\n#SBATCH --gres=gpu:1\n"},
      {"{{ if ne .Account \"\"}}#SBATCH --account={{.Account}}{{end}}\nnext", "\nnext"},
      {"#SBATCH -N {{.Nodes}}\n", "#SBATCH -N 2\n"},
  };
  for (const auto& c : cases) {
    // Every case renders against the same job; with Account empty the if-branch drops out and only
    // the text outside it remains, so case two yields "\nnext".
    auto r = ExecTemplate(c.tmpl, JobRequestValue(job));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.want);
  }
  // Switching both fields shows the other side of each fragment: an empty range writes nothing,
  // and a set Account turns the directive on.
  job.ExtraFlags.clear();
  job.Account = "proj1";
  EXPECT_EQ(*ExecTemplate("{{range .ExtraFlags}}#SBATCH {{.}}\n{{end}}", JobRequestValue(job)), "");
  EXPECT_EQ(*ExecTemplate("{{ if ne .Account \"\"}}#SBATCH --account={{.Account}}{{end}}",
                          JobRequestValue(job)),
            "#SBATCH --account=proj1");
}

TEST(ExecTemplateTest, ErrorKinds) {
  auto missing = ExecTemplate("{{.Foo}}", JobRequestValue(Job{}));
  ASSERT_FALSE(missing);
  // rfind(prefix, 0) returning 0 means the message starts with the prefix; an unknown field is
  // found only while executing, and its name appears in the message.
  EXPECT_EQ(missing.error().message().rfind("execute template: ", 0), 0u)
      << missing.error().message();
  EXPECT_NE(missing.error().message().find("Foo"), std::string::npos);
  // An action left open fails earlier, while parsing, so it carries the other prefix.
  auto unclosed = ExecTemplate("#SBATCH -J {{.Name", JobRequestValue(Job{}));
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().message().rfind("parse template: ", 0), 0u)
      << unclosed.error().message();
}

}  // namespace
}  // namespace varlo::batchsystem

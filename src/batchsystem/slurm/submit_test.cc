#include <gtest/gtest.h>

#include <string>

#include "batchsystem/slurm/internal.h"

namespace varlo::slurm {
namespace {

TEST(SlurmJobNameTest, NameLineForms) {
  struct Case {
    std::string script, want;
  };
  for (const Case& c : std::vector<Case>{
           {"#SBATCH -J name\n", "name"},
           {"#SBATCH --job-name=name\n", "name"},
           {"#SBATCH --job-name name\n", "name"},
           {"#SBATCH -J=name\n", "name"},
           {"  #SBATCH \t -J   name  \n", "name"},
           {"#SBATCH -J name\r\n", "name"},  // a CRLF script
           {"#SBATCH --job-name==name=\n", "name"},
           {"#SBATCH\u00a0-J\u2003name\n", "name"},  // Unicode blanks separate words too
           {"#!/bin/bash\n#SBATCH -o x\n#SBATCH -J first\n#SBATCH -J second\n", "first"},
           {"#!/bin/bash\necho hi\n#SBATCH -J late", "late"},  // the whole script, no newline
           {"#SBATCH -J näme\n", "näme"},
       }) {
    EXPECT_EQ(jobNameFromJobData(c.script), c.want) << c.script;
  }
}

TEST(SlurmJobNameTest, LinesThatDoNotQualify) {
  for (const std::string script : {
           "", "#!/bin/bash\necho hi\n",
           "#SBATCH -J my job\n",          // a blank inside the name
           "#SBATCH -J a=b\n",             // '=' splits the name too
           "#SBATCH -J name # comment\n",  // a fourth word
           "#SBATCH -J\n",                 // no name
           "#SBATCH --job name\n",
           "#SBATCH -j name\n",  // case matters
           "# SBATCH -J name\n", "#sbatch -J name\n", "#SBATCH -Jname\n",
           "#SBATCH\x85-J name\n",  // a lone byte 0x85 is not NEL
       }) {
    EXPECT_EQ(jobNameFromJobData(script), "") << script;
  }
}

}  // namespace
}  // namespace varlo::slurm

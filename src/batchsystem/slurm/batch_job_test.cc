/*
 * Checks the batch script Slurm::JobData writes by comparing whole scripts byte for byte. Minimal
 * builds a request with only the required fields, and each test changes a copy of it. The expected
 * texts show which template actions JobData fills in itself ({{.ConfigFilename}}, and only in that
 * exact spelling) and which it leaves for each task to fill. The last test feeds the script back
 * to jobNameFromJobData, which ties the writing side to the name lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"

namespace varlo::slurm {
namespace {

// The two arguments cover both cases: one holds the action JobData replaces, and the other holds
// an action it passes through untouched.
batchsystem::Job Minimal() {
  batchsystem::Job r;
  r.Name = "sim_run1";
  r.ConfigFilename = "run1.toml";
  r.Nodes = 2;
  r.TasksPerNode = 4;
  r.Walltime = "01:30:00";
  r.OutputFile = "sim_run1.out";
  r.ErrorFile = "sim_run1.err";
  r.Executable = "./sim";
  r.Arguments = {"{{.ConfigFilename}}", "--part={{.TaskID}}"};
  return r;
}

// Pins the template's length and its 13 newlines, so any edit to the header has to update this
// test, even an edit that leaves the rendered scripts unchanged.
TEST(SlurmJobDataTest, HeaderTemplateShape) {
  const std::string_view t = slurmHeaderTemplate();
  EXPECT_EQ(t.size(), 440u);
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 13);
}

// Optional directives leave their line empty; no extra flags leave one empty
// line after --time; no working directory and no init script add nothing.
TEST(SlurmJobDataTest, MinimalRequest) {
  auto script = Slurm().JobData(Minimal());
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_EQ(*script,
            "#!/bin/bash -l\n"
            "#SBATCH -J sim_run1\n"
            "#SBATCH -o sim_run1.out\n"
            "#SBATCH -e sim_run1.err\n"
            "\n"
            "\n"
            "#SBATCH --mail-type=ALL\n"
            "\n"
            "#SBATCH --nodes 2\n"
            "#SBATCH --ntasks-per-node 4\n"
            "#SBATCH --time=01:30:00\n"
            "\n"
            "srun varlo nest ./sim run1.toml --part={{.TaskID}}\n");
}

// NodeType is set to show that it produces no directive. The spaced action {{ .ConfigFilename }}
// is not the exact text ReplaceConfigFilename looks for, so it stays as written. Nothing is
// quoted, not even a working directory that contains a blank.
TEST(SlurmJobDataTest, FullRequest) {
  batchsystem::Job r = Minimal();
  r.Account = "proj42";
  r.Partition = "gpu";
  r.Email = "a@b.c";
  r.NodeType = "ignored-by-slurm";
  r.ExtraFlags = {"--exclusive", "--gres=gpu:2"};
  r.WorkingDirectory = "/scratch/a b";
  r.InitScript = {"module load sim", "export X=\"1 2\""};
  r.Runtime = {"apptainer", "exec", "img.sif"};
  r.Arguments = {"{{.ConfigFilename}}{{.ConfigFilename}}", "{{ .ConfigFilename }}",
                 "{{.TotalTaskNumber}}", "'quoted arg'"};
  auto script = Slurm().JobData(r);
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_EQ(*script,
            "#!/bin/bash -l\n"
            "#SBATCH -J sim_run1\n"
            "#SBATCH -o sim_run1.out\n"
            "#SBATCH -e sim_run1.err\n"
            "#SBATCH --account=proj42\n"
            "#SBATCH --partition=gpu\n"
            "#SBATCH --mail-type=ALL\n"
            "#SBATCH --mail-user=a@b.c\n"
            "#SBATCH --nodes 2\n"
            "#SBATCH --ntasks-per-node 4\n"
            "#SBATCH --time=01:30:00\n"
            "#SBATCH --exclusive\n"
            "#SBATCH --gres=gpu:2\n"
            "\n"
            "cd /scratch/a b\n"
            "module load sim\n"
            "export X=\"1 2\"\n"
            "srun varlo nest apptainer exec img.sif ./sim run1.tomlrun1.toml "
            "{{ .ConfigFilename }} {{.TotalTaskNumber}} 'quoted arg'\n");
}

// An empty executable or an argument that becomes empty still gets its leading blank, which gives
// two blanks in a row.
TEST(SlurmJobDataTest, EmptyExecutableLeavesAnEmptyWord) {
  batchsystem::Job r = Minimal();
  r.Executable = "";
  r.Arguments = {"a"};
  r.ConfigFilename = "";
  auto script = Slurm().JobData(r);
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_TRUE(script->ends_with("\nsrun varlo nest  a\n")) << *script;
  r.Arguments = {"{{.ConfigFilename}}"};
  EXPECT_TRUE(Slurm().JobData(r)->ends_with("\nsrun varlo nest  \n"));
}

// The name JobData writes is the one Submit finds again.
TEST(SlurmJobDataTest, NameRoundTrips) {
  // A name containing a blank or '=' is not read back, so the lookup gives an empty name.
  batchsystem::Job r = Minimal();
  EXPECT_EQ(jobNameFromJobData(Slurm().JobData(r).value()), "sim_run1");
  r.Name = "two words";
  EXPECT_EQ(jobNameFromJobData(Slurm().JobData(r).value()), "");
  r.Name = "a=b";
  EXPECT_EQ(jobNameFromJobData(Slurm().JobData(r).value()), "");
}

}  // namespace
}  // namespace varlo::slurm

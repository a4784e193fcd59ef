/*
 * Turns a Beginfile into a batch-system job request and hands it to a driver. BeginRequest parses
 * the file and copies its settings, naming the job after the Beginfile and the configuration file.
 * Begin has the driver render the script, then either prints it or submits it.
 */
#include "varlo/begin.h"

#include <unistd.h>

#include "begin/beginfile.h"
#include "begin/time.h"
#include "platform/file.h"
#include "platform/path.h"

namespace varlo {

namespace {

// The Beginfile's name, plus "_" and the configuration file's stem when one
// was given: configs/run1.toml gives NAME_run1.
std::string JobName(const std::string& name, const std::string& config) {
  std::string stem = platform::BaseName(config);
  std::string ext = platform::Extension(config);
  // The length check keeps compare in range; ".hidden" is all extension, so the stem becomes empty
  // and the name ends in "_".
  if (stem.size() >= ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0) {
    stem.resize(stem.size() - ext.size());
  }
  // Per the cases in begin_test.cc, an empty argument and ".." both arrive here as "." and give
  // the bare name.
  if (stem == ".") return name;
  return name + "_" + stem;
}

}  // namespace

platform::Result<batchsystem::Job> BeginRequest(const std::string& beginfile,
                                                const std::string& config) {
  auto bf = begin::ParseBeginfile(beginfile);
  if (!bf) return platform::FailWrap("parse beginfile", bf.error());
  batchsystem::Job job;
  job.Name = JobName(bf->Name, config);
  job.ConfigFilename = config;
  job.Nodes = bf->Nodes;
  job.TasksPerNode = bf->TasksPerNode;
  job.NodeType = bf->NodeType;
  job.Partition = bf->Partition;
  job.Account = bf->Account;
  job.Walltime = begin::FormatDuration(bf->Walltime);
  job.Email = bf->Email;
  job.ExtraFlags = bf->ExtraFlags;
  job.WorkingDirectory = bf->WorkingDirectory;
  // Output and error files sit in the working directory under the job name, so the run for each
  // configuration file gets files of its own.
  job.OutputFile = platform::JoinPath(bf->WorkingDirectory, job.Name + ".out");
  job.ErrorFile = platform::JoinPath(bf->WorkingDirectory, job.Name + ".err");
  job.InitScript = bf->InitScript;
  job.Runtime = bf->Runtime;
  job.Executable = bf->Executable;
  job.Arguments = bf->Arguments;
  return job;
}

platform::Status Begin(BatchSystem& driver, const std::string& beginfile,
                       const std::string& config, bool dry) {
  auto job = BeginRequest(beginfile, config);
  if (!job) return platform::Fail(job.error());
  auto script = driver.JobData(*job);
  if (!script) return platform::FailWrap("get job data", script.error());
  // Submit is reached only when the request and the script both succeeded and dry is off.
  if (dry) return platform::WriteAllTo(STDOUT_FILENO, *script, "/dev/stdout");
  auto st = driver.Submit(*script);
  if (!st) return platform::FailWrap("submit job data", st.error());
  return {};
}

}  // namespace varlo

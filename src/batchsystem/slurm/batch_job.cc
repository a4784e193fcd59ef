// The Slurm batch script for a job request: a templated header of #SBATCH
// directives, then the working directory, the init script and the task line.
#include <string_view>

#include "batchsystem/slurm/internal.h"
#include "batchsystem/slurm/slurm.h"
#include "batchsystem/systems.h"

namespace varlo::slurm {

using platform::FailWrap;
using platform::Result;

namespace {

// Optional directives leave their line empty rather than dropping it, so
// every script has the same line numbers up to the extra flags.
constexpr std::string_view headerTemplate =
    "#!/bin/bash -l\n"
    "#SBATCH -J {{.Name}}\n"
    "#SBATCH -o {{.OutputFile}}\n"
    "#SBATCH -e {{.ErrorFile}}\n"
    "{{ if ne .Account \"\"}}#SBATCH --account={{.Account}}{{end}}\n"
    "{{ if ne .Partition \"\"}}#SBATCH --partition={{.Partition}}{{end}}\n"
    "#SBATCH --mail-type=ALL\n"
    "{{ if ne .Email \"\"}}#SBATCH --mail-user={{.Email}}{{end}}\n"
    "#SBATCH --nodes {{.Nodes}}\n"
    "#SBATCH --ntasks-per-node {{.TasksPerNode}}\n"
    "#SBATCH --time={{.Walltime}}\n"
    "{{range .ExtraFlags}}#SBATCH {{.}}\n"
    "{{end}}\n";

// The configuration file name is the same for every task, so it is filled in
// here; the other actions ({{.TaskID}}, ...) are left for each task to fill.
std::string ReplaceConfigFilename(std::string_view word,
                                  std::string_view config) {
  constexpr std::string_view action = "{{.ConfigFilename}}";
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = word.find(action, pos);
    if (at == std::string_view::npos)
      break;
    out.append(word.substr(pos, at - pos));
    out.append(config);
    pos = at + action.size();
  }
  out.append(word.substr(pos));
  return out;
}

} // namespace

std::string_view slurmHeaderTemplate() { return headerTemplate; }

Result<std::string> Slurm::JobData(const batchsystem::Job &request) {
  auto header = batchsystem::ExecTemplate(
      headerTemplate, batchsystem::JobRequestValue(request));
  if (!header)
    return FailWrap("execute template", header.error());
  std::string script = std::move(*header);
  if (!request.WorkingDirectory.empty())
    script += "cd " + request.WorkingDirectory + "\n";
  for (const auto &line : request.InitScript)
    script += line + "\n";
  script += "srun varlo nest";
  for (const auto &word : request.Runtime)
    script += " " + word;
  script += " " + request.Executable;
  for (const auto &word : request.Arguments) {
    script += " " + ReplaceConfigFilename(word, request.ConfigFilename);
  }
  script += "\n";
  return script;
}

} // namespace varlo::slurm

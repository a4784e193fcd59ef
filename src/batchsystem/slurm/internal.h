// The Slurm driver's own pieces: reading squeue's fixed-width lines, the
// conversions of their fields, the job-script name line and the task
// environment. Declared here so that the tests reach them; nothing outside
// src/batchsystem/slurm/ should include this header.
#ifndef VARLO_BATCHSYSTEM_SLURM_INTERNAL_H_
#define VARLO_BATCHSYSTEM_SLURM_INTERNAL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo::slurm {

// Width in bytes of every column squeue is asked to print; a full line is
// 13 * outlen bytes.
inline constexpr size_t outlen = 16384;

// Longest line (newline included) the squeue reader accepts. A full line
// fits with room to spare; anything longer is not squeue's job listing.
inline constexpr size_t maxLineLength = 262144;

// One squeue line cut into its columns, trailing blanks removed, nothing
// converted yet.
struct ListedJob {
  std::string Name;
  std::string ID;
  std::string Partition;
  std::string State;
  std::string ExitCode;
  std::string SubmitTime;
  std::string NodeList;
  std::string NodeNumber;
  std::string TimeUsed;
  std::string TimeLimit;
  std::string OutputFile;
  std::string ErrorFile;
  std::string WorkingDirectory;
};

// The squeue field names, in the order of the columns and of ListedJob.
const std::vector<std::string>& squeueFields();

// The value of squeue's -O option: ",F1:16384,F2:16384,..." (leading comma).
std::string SqueueRequestString(const std::vector<std::string>& fields);

// Column i of a line: bytes [i*outlen, (i+1)*outlen) without trailing
// U+0020. A line that ends inside the column gives what it has; one that
// ends before it gives "". Never reads past the end of `line`.
std::string valueString(std::string_view line, size_t i);

// Fills `job` from one line. Short lines are cut as far as they reach, so
// this never fails; the Status is kept for the caller's error path.
platform::Status UnmarshalSqueueOutput(std::string_view line, ListedJob* job);

// The user whose jobs are listed without --all.
struct User {
  uid_t uid = 0;
  std::string name;
};

// The real user of this process. Fails with the lookup's cause (callers put
// "get current user" in front).
platform::Result<User> currentUser();

// The squeue arguments after the program name.
std::vector<std::string> squeueArguments(bool all, uid_t uid);

// Runs squeue and hands every line's listed job to `each` as soon as the line
// is read; a line is dropped before the next one is read, so memory does not
// grow with the width of squeue's output. Errors carry query's contexts
// ("exectute command: ", "scanner error: ", ...).
platform::Status scanSqueue(bool all, uid_t uid, const std::function<void(ListedJob&&)>& each);

// All listed jobs of the current user (or of everybody with `all`).
platform::Result<std::vector<ListedJob>> query(bool all);

// One listed job as a job entry. `user_name` fills %u in the file patterns.
platform::Result<Job> listedJobToJob(const ListedJob& listed, std::string_view user_name);

// Every listed job as a job entry, in order; the first failure fails all.
platform::Result<std::vector<Job>> listOutputToJobList(const std::vector<ListedJob>& listed,
                                                       std::string_view user_name = "");

struct ExitStatus {
  int64_t code = 0;
  int64_t signal = 0;
};

// "CODE[:SIGNAL[:...]]" as Slurm writes exit codes.
platform::Result<ExitStatus> parseExitCode(std::string_view text);

// A Slurm host list such as "node[01-03,07],login2" as single host names.
std::vector<std::string> parseNodeList(std::string_view text);

// "01-03,7" as {"01", "02", "03", "7"}: each piece zero-padded to the width
// of its first bound as written. Bounds that are not numbers count as 0.
std::vector<std::string> expandRangeString(std::string_view text);

// Slurm's [days-][hours:]minutes:seconds as nanoseconds.
platform::Result<Duration> clockDuration(std::string_view text);

// Expands the file-name patterns sbatch fills in when it creates a job's
// output files: %% %A %a %j %N %u %x, each optionally with a zero-padding
// width between '%' and the letter. `user_name` empty or a job without
// nodes leaves %u or %N as written; other sequences stay as written.
std::string expandFilenamePattern(std::string_view pattern, const Job& job,
                                  std::string_view user_name);

// The template JobData renders the script header from (13 lines).
std::string_view slurmHeaderTemplate();

// The job name a script sets on its first "#SBATCH -J NAME" or
// "#SBATCH --job-name[=| ]NAME" line, or "".
std::string jobNameFromJobData(std::string_view script);

// Reads SLURM_NODEID, SLURM_NTASKS_PER_NODE, SLURM_LOCALID (in this order)
// and numbers the tasks from 0 node by node.
platform::Result<int64_t> getTaskID();

// SLURM_NTASKS.
platform::Result<int64_t> getTotalTaskNumber();

// A decimal integer with an optional sign, errors worded like Go's
// strconv.Atoi ("strconv.Atoi: parsing \"x\": invalid syntax").
platform::Result<int64_t> parseDecimal(std::string_view text);

}  // namespace varlo::slurm

#endif  // VARLO_BATCHSYSTEM_SLURM_INTERNAL_H_

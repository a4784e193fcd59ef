// Package-internal pieces of the PBS driver, declared here so that the tests
// can reach them. Nothing outside src/batchsystem/pbs/ should include this.
#ifndef VARLO_BATCHSYSTEM_PBS_INTERNAL_H_
#define VARLO_BATCHSYSTEM_PBS_INTERNAL_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/time.h"
#include "varlo/batchsystem.h"

namespace varlo::pbs {

// ---------------------------------------------------------------------------
// The part of a `qstat -f -F json` document the driver uses. Keys the records
// do not name are skipped; a key that is absent (or null) leaves its field
// empty or 0.

struct JobVariables {
  std::string WorkDir;  // "PBS_O_WORKDIR"
};

struct JobResourcesUsed {
  std::string CPUTime;   // "cput"
  std::string Walltime;  // "walltime"
};

struct JobResourceList {
  // Real servers write the node count as "nodect"; "nodecounter" is honoured
  // where a document has it and then wins over "nodect".
  int64_t NodeNumber = 0;
  std::optional<int64_t> NodeCounter;
  int64_t CPUNumber = 0;  // "ncpus"
  std::string Walltime;   // "walltime"
};

struct JobRecord {
  std::string Name;                // "Job_Name"; a JSON number is kept as the text of its literal
  std::string State;               // "job_state"
  std::string Queue;               // "queue"
  std::string CreationTime;        // "ctime"
  std::string ExecHosts;           // "exec_host"
  std::string ErrorPath;           // "Error_Path"
  std::string OutputPath;          // "Output_Path"
  JobVariables VariableList;       // "Variable_List"
  int64_t ExitStatus = 0;          // "Exit_status"
  JobResourcesUsed ResourcesUsed;  // "resources_used"
  JobResourceList ResourceList;    // "Resource_List"
};

struct ListOutputEntry {
  std::string ID;  // the key under "Jobs", exactly as qstat writes it
  JobRecord Record;
};

// "Jobs" of the document, in document order. A job ID that occurs twice keeps
// its first place and the later record, as a map would.
struct ListOutput {
  std::vector<ListOutputEntry> Jobs;
};

// ---------------------------------------------------------------------------
// Decoding (decode.cc).

// Delivers up to `size` bytes into `buf`; returns the count, 0 at the end of
// the input, or -1 with errno set.
using ByteSource = std::function<ssize_t(char* buf, size_t size)>;

// Decodes one qstat JSON document into a ListOutput without building a tree
// of it, reading the source as it goes. qstat copies a backslash that starts
// no JSON escape raw into strings ("\d"); such a backslash is read as a
// literal backslash (see decode.cc). Any other invalid document, or a
// used key holding a value of the wrong JSON type, fails with
// "unmarshal JSON: <cause>".
platform::Result<ListOutput> decodeListOutput(const ByteSource& source);
platform::Result<ListOutput> decodeListOutput(std::string_view document);

// The byte stream the JSON parser sees for `raw`: inside strings, a backslash
// that does not start a JSON escape (one of \" \\ \/ \b \f \n \r \t, or \u
// and four hex digits) is doubled. Everything else passes unchanged.
std::string repairEscapes(std::string_view raw);

// ---------------------------------------------------------------------------
// Listing (list.cc).

// Runs `qstat -f -F json` and decodes its output (stdout and stderr together)
// while it is being written. Fails with "exectute command: %w" when qstat
// cannot be started or exits non-zero (whatever was decoded is dropped), else
// with the decoder's "unmarshal JSON: %w".
platform::Result<ListOutput> query();

// One job entry per record, in order. The first failure ends the conversion.
platform::Result<std::vector<Job>> listOutputToJobList(const ListOutput& output);

// PBS's hours:minutes:seconds, hours unbounded: "100:00:00" is 100 hours.
// Fails with "wrong string length" unless there are exactly three
// ":"-separated pieces, and with "parse duration: %w" when the pieces do not
// read as a duration text.
platform::Result<Duration> clockDuration(std::string_view text);

// Host names of an exec_host list such as "node1/0*8+node2/0*8", one per
// "+"-separated piece that names one (repeats kept).
std::vector<std::string> parseNodeList(std::string_view text);

// The path of "host:path"; empty for any text without exactly one ":".
std::string filePath(std::string_view text);

// Reads a ctime text such as "Thu Jan  5 09:03:00 2024" (C ctime() form, the
// day space-padded or not) as a time in the local zone of this machine, which
// is the zone qstat prints in.
platform::Result<platform::Time> parseCreationTime(std::string_view text);

// ---------------------------------------------------------------------------
// Submission and cancellation (submit.cc, cancel.cc).

// The name a "#PBS -N name" line (also "#PBS -N=name") of the script sets, or
// "" when no line has exactly these three words.
std::string jobNameFromJobData(std::string_view script);

// Command lines to which cancelling appends the job ID.
inline constexpr std::array<std::string_view, 3> cmdTerminate = {"qsig", "-s", "SIGTERM"};
inline constexpr std::array<std::string_view, 2> cmdDelete = {"qdel", "-x"};

// The full command line that cancels `job`: cmdTerminate for a job whose state
// is exactly "R", cmdDelete for any other, with the job ID appended.
std::vector<std::string> cancelCommand(const Job& job);

}  // namespace varlo::pbs

#endif  // VARLO_BATCHSYSTEM_PBS_INTERNAL_H_

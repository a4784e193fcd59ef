// Reading the JSON form of a list of job entries, as `varlo list --json`
// writes it: a compact array of objects keyed by the job entry's field names.
#ifndef VARLO_VARLO_JOB_JSON_H_
#define VARLO_VARLO_JOB_JSON_H_

#include <string_view>
#include <vector>

#include "platform/error.h"
#include "varlo/batchsystem.h"

namespace varlo {

// Decodes one JSON array of job entries; white space (carriage returns
// included) may surround it, nothing else may follow it. A null document reads
// as no jobs. Keys are the field names; unknown keys are ignored and a missing
// key or a null value leaves the field at its zero value. Integers must be
// whole numbers that fit 64 bits; "CreationTime" is RFC 3339 text.
platform::Result<std::vector<Job>> ParseJobListJson(std::string_view text);

}  // namespace varlo

#endif  // VARLO_VARLO_JOB_JSON_H_

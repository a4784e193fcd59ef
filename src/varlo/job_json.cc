/*
 * Decodes a JSON array of job objects into Job values. Each field is optional: an absent or null
 * field leaves the Job default, and a value of the wrong kind fails with a message naming the
 * field. The first failing field or entry fails the whole list, with no partial result. nlohmann
 * parse errors are passed on with their exception id removed.
 */
#include "varlo/job_json.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/time.h"

namespace varlo {

namespace {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Status;

// nlohmann prefixes every message with its exception id; the reader of our
// error chain has no use for it.
std::string CleanMessage(const char* what) {
  // A message such as "[json.exception.parse_error.101] parse error ..." loses everything up to
  // and including "] "; a message without that bracket is kept whole.
  std::string m = what;
  if (!m.empty() && m[0] == '[') {
    size_t end = m.find("] ");
    if (end != std::string::npos) m.erase(0, end + 2);
  }
  return m;
}

std::string_view TypeName(const json& v) {
  if (v.is_number()) return "number";
  return v.type_name();
}

Status WrongType(std::string_view key, const json& v, std::string_view want) {
  return Fail(fmt::format("job field \"{}\": cannot read {} as {}", key, TypeName(v), want));
}

Status ReadString(const json& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return WrongType(key, *it, "string");
  *out = it->get<std::string>();
  return {};
}

Status ReadInt(const json& obj, const char* key, int64_t* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // nlohmann keeps non-negative integers read from text as unsigned, so most positive values take
  // the next branch and this one sees negatives.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    *out = it->get<int64_t>();
    return {};
  }
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    // An unsigned value above 9223372036854775807 cannot be held in int64_t and is refused.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      *out = static_cast<int64_t>(u);
      return {};
    }
    return Fail(fmt::format("job field \"{}\": number {} does not fit in 64 bits", key, u));
  }
  // Any number written with a fraction or an exponent, 2.0 included, is a float here and is
  // refused.
  if (it->is_number_float()) {
    return Fail(fmt::format("job field \"{}\": number {} is not an integer", key, it->dump()));
  }
  return WrongType(key, *it, "integer");
}

Status ReadNodes(const json& obj, std::vector<std::string>* out) {
  auto it = obj.find("Nodes");
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_array()) return WrongType("Nodes", *it, "array");
  // The list is cleared only once an array is found, so a missing Nodes field keeps the default;
  // one non-string element fails the whole field.
  out->clear();
  for (const json& node : *it) {
    if (!node.is_string()) return WrongType("Nodes", node, "string");
    out->push_back(node.get<std::string>());
  }
  return {};
}

Status ReadTime(const json& obj, platform::Time* out) {
  auto it = obj.find("CreationTime");
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return WrongType("CreationTime", *it, "string");
  auto t = platform::ParseRfc3339(it->get_ref<const std::string&>());
  if (!t) return platform::FailWrap("job field \"CreationTime\"", t.error());
  *out = *t;
  return {};
}

Result<Job> ReadJob(const json& obj) {
  if (!obj.is_object()) {
    return Fail(fmt::format("job entry: cannot read {} as object", TypeName(obj)));
  }
  Job job;
  Status st;
  // The || chain stops at the first failing read and leaves its error in st, so the order of the
  // reads decides which error is reported when several fields are wrong.
  if (!(st = ReadString(obj, "Name", &job.Name)) || !(st = ReadString(obj, "ID", &job.ID)) ||
      !(st = ReadString(obj, "Queue", &job.Queue)) ||
      !(st = ReadString(obj, "State", &job.State)) ||
      !(st = ReadInt(obj, "ExitCode", &job.ExitCode)) || !(st = ReadTime(obj, &job.CreationTime)) ||
      !(st = ReadNodes(obj, &job.Nodes)) || !(st = ReadInt(obj, "NodeNumber", &job.NodeNumber)) ||
      !(st = ReadInt(obj, "CPUNumber", &job.CPUNumber)) ||
      !(st = ReadInt(obj, "CPUTime", &job.CPUTime)) ||
      !(st = ReadInt(obj, "Walltime", &job.Walltime)) ||
      !(st = ReadInt(obj, "RequestedWalltime", &job.RequestedWalltime)) ||
      !(st = ReadString(obj, "OutputFile", &job.OutputFile)) ||
      !(st = ReadString(obj, "ErrorFile", &job.ErrorFile)) ||
      !(st = ReadString(obj, "WorkingDirectory", &job.WorkingDirectory))) {
    return Fail(st.error());
  }
  return job;
}

}  // namespace

Result<std::vector<Job>> ParseJobListJson(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return Fail(CleanMessage(e.what()));
  }
  std::vector<Job> jobs;
  // A document that is just null counts as an empty list.
  if (doc.is_null()) return jobs;
  if (!doc.is_array()) {
    return Fail(fmt::format("job list: cannot read {} as array", TypeName(doc)));
  }
  jobs.reserve(doc.size());
  for (const json& entry : doc) {
    auto job = ReadJob(entry);
    if (!job) return Fail(job.error());
    jobs.push_back(std::move(*job));
  }
  return jobs;
}

}  // namespace varlo

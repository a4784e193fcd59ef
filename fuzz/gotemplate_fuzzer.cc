// Templates: job-script templates and the task arguments of Beginfiles come
// from users. Parse, then execute against a record with fields of every kind.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gotemplate.h"

namespace {

using varlo::platform::gotemplate::Template;
using varlo::platform::gotemplate::Value;

constexpr size_t kMaxInput = 4096;
// Nested ranges multiply: a template of n ranges over a two-element list runs
// 2^n times, which is the engine working as designed, not a hang to find.
constexpr int kMaxRanges = 8;

const Value& Data() {
  static const Value data = Value::Record(
      "batchsystem.Job",
      {{"Name", "sim_run1"},
       {"Nodes", int64_t{2}},
       {"TasksPerNode", int64_t{-4}},
       {"Walltime", "01:30:00"},
       {"Email", ""},
       {"ExtraFlags", Value::List({"--exclusive", "--mem=0"}, "[]string")},
       {"Empty", Value::List({}, "[]string")},
       {"Mixed", Value::List({int64_t{1}, "b"})},
       {"Yes", true},
       {"No", false},
       {"Nil", Value()},
       {"Big", INT64_MAX},
       {"Small", INT64_MIN},
       {"Markup", "<a href='x'>&\"+</a>"},
       {"Inner", Value::Record("batchsystem.Inner", {{"Host", "n1"}, {"Port", 22}})},
       {"Hosts", Value::List({Value::Record("r", {{"Host", "a"}})})}});
  return data;
}

int CountRanges(std::string_view text) {
  int n = 0;
  for (size_t pos = text.find("range"); pos != std::string_view::npos;
       pos = text.find("range", pos + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (CountRanges(text) > kMaxRanges) return -1;
  auto tmpl = Template::Parse("fuzz", text);
  if (!tmpl) return 0;
  auto out = tmpl->Execute(Data());
  (void)out;
  auto nil = tmpl->Execute(Value());
  (void)nil;
  return 0;
}

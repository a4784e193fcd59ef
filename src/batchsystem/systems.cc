/*
 * Renders job-script templates and turns a job request into the data they read. ExecTemplate
 * parses and runs a template in one step and adds to the engine's error the stage that failed.
 * JobRequestValue builds a record whose field names match the Job members, with string lists
 * wrapped element by element so that templates can range over them.
 */
#include "batchsystem/systems.h"

namespace varlo::batchsystem {

using platform::gotemplate::Template;
using platform::gotemplate::Value;

platform::Result<std::string> ExecTemplate(std::string_view template_text, const Value& data) {
  // The template always gets the name "template", so engine errors refer to it by that name.
  auto tmpl = Template::Parse("template", template_text);
  if (!tmpl) return platform::FailWrap("parse template", tmpl.error());
  auto text = tmpl->Execute(data);
  if (!text) return platform::FailWrap("execute template", text.error());
  return std::move(*text);
}

namespace {
// Each string becomes its own Value, which lets a template loop over the list. The four
// string-vector fields of the request go through here.
Value TextList(const std::vector<std::string>& items) {
  std::vector<Value> values;
  values.reserve(items.size());
  for (const auto& s : items) values.emplace_back(s);
  return Value::List(std::move(values));
}
}  // namespace

// The keys are the names templates use after a dot, for example .Walltime, so renaming a key
// changes what existing templates can reach.
Value JobRequestValue(const Job& job) {
  return Value::Record("batchsystem.Job", {
                                              {"Name", Value(job.Name)},
                                              {"ConfigFilename", Value(job.ConfigFilename)},
                                              {"Nodes", Value(job.Nodes)},
                                              {"TasksPerNode", Value(job.TasksPerNode)},
                                              {"NodeType", Value(job.NodeType)},
                                              {"Partition", Value(job.Partition)},
                                              {"Account", Value(job.Account)},
                                              {"Walltime", Value(job.Walltime)},
                                              {"Email", Value(job.Email)},
                                              {"ExtraFlags", TextList(job.ExtraFlags)},
                                              {"WorkingDirectory", Value(job.WorkingDirectory)},
                                              {"OutputFile", Value(job.OutputFile)},
                                              {"ErrorFile", Value(job.ErrorFile)},
                                              {"InitScript", TextList(job.InitScript)},
                                              {"Runtime", TextList(job.Runtime)},
                                              {"Executable", Value(job.Executable)},
                                              {"Arguments", TextList(job.Arguments)},
                                          });
}

}  // namespace varlo::batchsystem

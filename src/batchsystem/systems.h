// Job-script templating: the plain text-template engine (no escaping of any
// kind), used for job scripts and task arguments alike.
#ifndef VARLO_BATCHSYSTEM_SYSTEMS_H_
#define VARLO_BATCHSYSTEM_SYSTEMS_H_

#include <string>
#include <string_view>

#include "batchsystem/job.h"
#include "platform/error.h"
#include "platform/gotemplate.h"

namespace varlo::batchsystem {

// Renders template_text (a template named "template") with data. Fails with
// "parse template: %w" or "execute template: %w" around the engine's error.
platform::Result<std::string> ExecTemplate(std::string_view template_text,
                                           const platform::gotemplate::Value& data);

// The job request as template data, type "batchsystem.Job", fields by name.
platform::gotemplate::Value JobRequestValue(const Job& job);

}  // namespace varlo::batchsystem

#endif  // VARLO_BATCHSYSTEM_SYSTEMS_H_

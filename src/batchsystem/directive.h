// The job name that a job script declares in a directive line, such as
// "#SBATCH -J name" or "#PBS -N name".
#ifndef VARLO_BATCHSYSTEM_DIRECTIVE_H_
#define VARLO_BATCHSYSTEM_DIRECTIVE_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::batchsystem {

// The words of one script line: the runs of characters between Unicode white
// space (Go's unicode.IsSpace, carriage return included) and "=". At most
// four are returned, enough to tell a three-word directive from a longer line.
std::vector<std::string_view> DirectiveWords(std::string_view line);

// The third word of the first line whose words are exactly `prefix`, one of
// `flags`, and the name; "" when no line is such.
std::string DirectiveJobName(std::string_view script, std::string_view prefix,
                             std::initializer_list<std::string_view> flags);

}  // namespace varlo::batchsystem

#endif  // VARLO_BATCHSYSTEM_DIRECTIVE_H_

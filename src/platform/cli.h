// A small command-line framework in the style users of Go tools know:
//   prog [--help] COMMAND [flags] [args...]
// Flags take one or two dashes, values after a blank or "=", switches may be
// turned off with "=false"; flag parsing stops at the first positional
// argument or at "--", so everything after that reaches the command intact.
// Every command has --help/-h and a "help"/"h" first argument; the program
// has a "help" command (alias "h") that takes a command name as topic.
#ifndef VARLO_PLATFORM_CLI_H_
#define VARLO_PLATFORM_CLI_H_

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace varlo::platform::cli {

enum class FlagKind { kBool, kInt, kString };

struct Flag {
  std::string name;
  std::vector<std::string> aliases;
  FlagKind kind = FlagKind::kBool;
  std::string usage;
  bool bool_default = false;
  int64_t int_default = 0;
  std::string string_default;

  static Flag Bool(std::string name, std::string usage);
  static Flag Int(std::string name, int64_t def, std::string usage);
  static Flag String(std::string name, std::string def, std::string usage);
  Flag&& Alias(std::string alias) &&;
};

// What a command's action sees: its flag values and positional arguments.
class Context {
 public:
  bool Bool(const std::string& name) const;
  int64_t Int(const std::string& name) const;
  const std::string& String(const std::string& name) const;
  const std::vector<std::string>& Args() const { return args_; }
  // The i-th positional argument (0-based), "" when absent.
  std::string Arg(size_t i) const { return i < args_.size() ? args_[i] : std::string(); }

 private:
  friend class App;
  friend Status ParseFlags(const std::vector<Flag>&, const std::vector<std::string>&, Context*,
                           bool*);
  std::map<std::string, std::variant<bool, int64_t, std::string>> values_;
  std::vector<std::string> args_;
};

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;
  std::vector<Flag> flags;
  std::function<Status(const Context&)> action;
};

struct RunOutcome {
  Status status;
  // Set when the framework itself decided the process must end with this
  // status (an unknown help topic ends with 3).
  std::optional<int> exit_code;
};

class App {
 public:
  std::string name;
  std::string help_name;
  std::string usage;
  std::string author;  // "Name <email>"
  std::vector<Command> commands;

  // Runs argv (program path first). Help goes to `out`, framework messages
  // such as "No help topic for 'x'" to `err`.
  RunOutcome Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) const;

  void ShowAppHelp(std::ostream& out) const;
  void ShowCommandHelp(const Command& cmd, std::ostream& out) const;
  const Command* Find(const std::string& name) const;
};

// Parses Go-style flags from args, stopping at the first positional argument
// or "--". Fills ctx with every flag's value (defaults for absent ones) and
// the remaining positional arguments. Sets *help when -h/--help was given.
// Errors read like Go's flag package: "flag provided but not defined: -x".
Status ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args,
                  Context* ctx, bool* help);

}  // namespace varlo::platform::cli

#endif  // VARLO_PLATFORM_CLI_H_

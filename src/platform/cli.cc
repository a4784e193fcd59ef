/*
 * Parses command lines in the manner of Go's flag package, for a small app with subcommands.
 * App::Run drops the program name and lets ParseFlags take the program-level flags, of which there
 * are none but help. It then picks a Command by name or alias, parses that command's flags into a
 * Context and calls its action. ParseFlags first stores every declared flag's default in the
 * Context, then reads flags until the first non-flag or "--" and keeps the rest as positional
 * arguments. Help goes to out and an unknown help topic to err; RunOutcome carries the status and
 * an optional number that only an unknown topic sets, to 3.
 */
#include "platform/cli.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>

#include <fmt/format.h>

namespace varlo::platform::cli {

namespace {

const char kHelpUsage[] = "show help";

// Go's strconv.ParseInt(s, 0, 64) as the flag package uses it.
std::optional<std::string> ParseInt64(const std::string& s, int64_t* out) {
  // Underscores are dropped anywhere inside, but s must not begin or end with one: "1_000" gives
  // 1000 and "_1" is a parse error.
  std::string digits;
  for (char c : s) {
    if (c != '_') digits += c;
  }
  if (digits.empty() || s.front() == '_' || s.back() == '_') return "parse error";
  size_t i = 0;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    i = 1;
  }
  int base = 10;
  // The prefix chooses the base: "0x1F" gives 31, "0b101" gives 5, "0o17" gives 15. A bare leading
  // 0, as in "017", means octal (15) and consumes only that 0. A lone "0" stays base 10 because a
  // second character is required.
  if (digits.size() - i > 1 && digits[i] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i + 1])));
    if (p == 'x') base = 16, i += 2;
    else if (p == 'b') base = 2, i += 2;
    else if (p == 'o') base = 8, i += 2;
    else base = 8, i += 1;
  }
  // A sign or prefix with nothing after it, such as "-" or "0x", leaves no digits.
  if (i >= digits.size()) return "parse error";
  unsigned long long v = 0;
  for (; i < digits.size(); ++i) {
    int d;
    // Letters map to 10 through 35 and any digit not below the base is refused, so "0x1g" and "09"
    // fail.
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else return "parse error";
    if (d >= base) return "parse error";
    // Allows up to INT64_MAX + 1 so that the most negative int64 parses. Dividing before
    // multiplying keeps v * base + d from ever passing that bound.
    if (v > (static_cast<unsigned long long>(INT64_MAX) + 1 - d) / base) return "value out of range";
    v = v * base + d;
  }
  // A positive value stops at INT64_MAX: "9223372036854775808" gets through the loop but fails
  // here. The unsigned 0 - v wraps to the two's complement bits of the negative value.
  if (!neg && v > static_cast<unsigned long long>(INT64_MAX)) return "value out of range";
  *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return std::nullopt;
}

// Only these exact spellings count; "yes" or "TrUe" give nullopt.
std::optional<bool> ParseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

// "h" becomes "-h" and "help" becomes "--help".
std::string Dashed(const std::string& name) { return (name.size() == 1 ? "-" : "--") + name; }

// Bool flags show no value word. An int flag "n" with alias "num" reads "-n value, --num value".
std::string FlagNames(const Flag& f) {
  std::string value = f.kind == FlagKind::kBool ? "" : " value";
  std::string s = Dashed(f.name) + value;
  for (const auto& a : f.aliases) s += ", " + Dashed(a) + value;
  return s;
}

// Bool and int defaults are always shown, even false and 0. A string default is shown, quoted,
// only when it is not empty.
std::string FlagText(const Flag& f) {
  std::string text = f.usage;
  std::string def;
  switch (f.kind) {
    case FlagKind::kBool: def = f.bool_default ? "true" : "false"; break;
    case FlagKind::kInt: def = std::to_string(f.int_default); break;
    case FlagKind::kString:
      if (!f.string_default.empty()) def = "\"" + f.string_default + "\"";
      break;
  }
  if (!def.empty()) text += (text.empty() ? "" : " ") + fmt::format("(default: {})", def);
  return text;
}

// Pads every left cell to the longest plus two spaces. A row with an empty right cell gets no
// padding.
void WriteTable(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  for (const auto& [left, right] : rows) {
    out << "   " << left;
    if (!right.empty()) out << std::string(width - left.size() + 2, ' ') << right;
    out << "\n";
  }
}

// Used only for help text; ParseFlags recognises help and h by itself when no flag declares them.
Flag HelpFlag() { return std::move(Flag::Bool("help", kHelpUsage)).Alias("h"); }

}  // namespace

Flag Flag::Bool(std::string name, std::string usage) {
  Flag f;
  f.name = std::move(name);
  f.kind = FlagKind::kBool;
  f.usage = std::move(usage);
  return f;
}

Flag Flag::Int(std::string name, int64_t def, std::string usage) {
  Flag f;
  f.name = std::move(name);
  f.kind = FlagKind::kInt;
  f.int_default = def;
  f.usage = std::move(usage);
  return f;
}

Flag Flag::String(std::string name, std::string def, std::string usage) {
  Flag f;
  f.name = std::move(name);
  f.kind = FlagKind::kString;
  f.string_default = std::move(def);
  f.usage = std::move(usage);
  return f;
}

// Rvalue-qualified so that aliases chain on a temporary, as HelpFlag does.
Flag&& Flag::Alias(std::string alias) && {
  aliases.push_back(std::move(alias));
  return std::move(*this);
}

// A missing name or a value of another type reads as false here, as 0 in Int and as the empty
// string in String, never as an error.
bool Context::Bool(const std::string& name) const {
  auto it = values_.find(name);
  return it != values_.end() && std::holds_alternative<bool>(it->second) &&
         std::get<bool>(it->second);
}

int64_t Context::Int(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end() || !std::holds_alternative<int64_t>(it->second)) return 0;
  return std::get<int64_t>(it->second);
}

const std::string& Context::String(const std::string& name) const {
  // Static so that the returned reference outlives the call.
  static const std::string kEmpty;
  auto it = values_.find(name);
  if (it == values_.end() || !std::holds_alternative<std::string>(it->second)) return kEmpty;
  return std::get<std::string>(it->second);
}

Status ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args,
                  Context* ctx, bool* help) {
  *help = false;
  // Aliases point to the same Flag, and values are stored under the main name, so setting an alias
  // sets the flag. A later flag or alias with the same name replaces the earlier entry.
  std::map<std::string, const Flag*> by_name;
  for (const auto& f : flags) {
    by_name[f.name] = &f;
    for (const auto& a : f.aliases) by_name[a] = &f;
    switch (f.kind) {
      case FlagKind::kBool: ctx->values_[f.name] = f.bool_default; break;
      case FlagKind::kInt: ctx->values_[f.name] = f.int_default; break;
      case FlagKind::kString: ctx->values_[f.name] = f.string_default; break;
    }
  }
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // Stops at "-" alone or at any argument not starting with '-'; that argument and all that
    // follow become positional.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      // "--" is consumed and ends the flags.
      if (s.size() == 2) {
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    // "---x", "-=x" and "--=" are syntax errors.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail(fmt::format("bad flag syntax: {}", s));
    }
    ++i;
    bool has_value = false;
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    auto it = by_name.find(name);
    if (it == by_name.end()) {
      // Undeclared help or h sets *help and parsing goes on, so later flags are still checked.
      if (name == "help" || name == "h") {
        *help = true;
        continue;
      }
      return Fail(fmt::format("flag provided but not defined: -{}", name));
    }
    const Flag& f = *it->second;
    // A bool flag never takes the next argument: "-v false" sets v true and leaves "false"
    // positional; only "-v=false" sets it false.
    if (f.kind == FlagKind::kBool) {
      bool v = true;
      if (has_value) {
        auto b = ParseBool(value);
        if (!b) return Fail(fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name));
        v = *b;
      }
      ctx->values_[f.name] = v;
      continue;
    }
    // Without "=", the next argument is taken even if it starts with a dash, so "-n -3" gives -3.
    if (!has_value && i < args.size()) {
      value = args[i++];
      has_value = true;
    }
    if (!has_value) return Fail(fmt::format("flag needs an argument: -{}", name));
    if (f.kind == FlagKind::kInt) {
      int64_t v = 0;
      if (auto err = ParseInt64(value, &v)) {
        return Fail(fmt::format("invalid value \"{}\" for flag -{}: {}", value, name, *err));
      }
      ctx->values_[f.name] = v;
    } else {
      ctx->values_[f.name] = value;
    }
  }
  ctx->args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

const Command* App::Find(const std::string& name) const {
  for (const auto& c : commands) {
    if (c.name == name) return &c;
    for (const auto& a : c.aliases) {
      if (a == name) return &c;
    }
  }
  return nullptr;
}

void App::ShowAppHelp(std::ostream& out) const {
  out << "NAME:\n   " << name << " - " << usage << "\n\n";
  out << "USAGE:\n   " << help_name << " [global options] command [command options] [arguments...]\n\n";
  if (!author.empty()) out << "AUTHOR:\n   " << author << "\n\n";
  out << "COMMANDS:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& c : commands) {
    std::string names = c.name;
    for (const auto& a : c.aliases) names += ", " + a;
    rows.emplace_back(names, c.usage);
  }
  rows.emplace_back("help, h", "Shows a list of commands or help for one command");
  WriteTable(out, rows);
  out << "\nGLOBAL OPTIONS:\n";
  WriteTable(out, {{FlagNames(HelpFlag()), kHelpUsage}});
}

void App::ShowCommandHelp(const Command& cmd, std::ostream& out) const {
  out << "NAME:\n   " << help_name << " " << cmd.name << " - " << cmd.usage << "\n\n";
  out << "USAGE:\n   " << help_name << " " << cmd.name
      << " [command options] [arguments...]\n\n";
  if (!cmd.aliases.empty()) {
    out << "ALIASES:\n   ";
    for (size_t i = 0; i < cmd.aliases.size(); ++i) out << (i ? ", " : "") << cmd.aliases[i];
    out << "\n\n";
  }
  out << "OPTIONS:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& f : cmd.flags) rows.emplace_back(FlagNames(f), FlagText(f));
  rows.emplace_back(FlagNames(HelpFlag()), kHelpUsage);
  WriteTable(out, rows);
}

RunOutcome App::Run(const std::vector<std::string>& argv, std::ostream& out,
                    std::ostream& err) const {
  // argv[0] is the program name.
  std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  // Program-level flags: only --help.
  Context app_ctx;
  bool help = false;
  if (auto st = ParseFlags({}, args, &app_ctx, &help); !st) {
    out << "Incorrect Usage: " << st.error().message() << "\n\n";
    ShowAppHelp(out);
    return {st, std::nullopt};
  }
  args = app_ctx.args_;
  // With no command, app help is shown and the run succeeds.
  if (help || args.empty()) {
    ShowAppHelp(out);
    return {{}, std::nullopt};
  }
  const std::string& name = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  auto show_topic = [&](const std::string& topic) -> RunOutcome {
    if (topic.empty()) {
      ShowAppHelp(out);
      return {{}, std::nullopt};
    }
    if (const Command* c = Find(topic)) {
      ShowCommandHelp(*c, out);
      return {{}, std::nullopt};
    }
    err << "No help topic for '" << topic << "'\n";
    return {Fail(fmt::format("No help topic for '{}'", topic)), 3};
  };
  // "help cmd" shows that command's help. Plain "help" and "help --help" show app help.
  if (name == "help" || name == "h") {
    // The help command has its own --help; its first argument is the topic.
    Context help_ctx;
    bool help_help = false;
    if (auto st = ParseFlags({}, rest, &help_ctx, &help_help); !st) {
      out << "Incorrect Usage: " << st.error().message() << "\n\n";
      ShowAppHelp(out);
      return {st, std::nullopt};
    }
    return show_topic(help_help ? std::string() : help_ctx.Arg(0));
  }
  const Command* cmd = Find(name);
  // An unknown command name is handled like an unknown help topic.
  if (cmd == nullptr) return show_topic(name);

  Context ctx;
  if (auto st = ParseFlags(cmd->flags, rest, &ctx, &help); !st) {
    out << "Incorrect Usage: " << st.error().message() << "\n\n";
    ShowCommandHelp(*cmd, out);
    return {st, std::nullopt};
  }
  // A first positional "help" or "h" after the flags also shows command help instead of running
  // the action.
  if (help || ctx.Arg(0) == "help" || ctx.Arg(0) == "h") {
    ShowCommandHelp(*cmd, out);
    return {{}, std::nullopt};
  }
  return {cmd->action(ctx), std::nullopt};
}

}  // namespace varlo::platform::cli

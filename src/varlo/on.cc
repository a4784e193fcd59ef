/*
 * Builds and runs the ssh command that starts varlo on another host. ShellQuote quotes each
 * argument for the remote login shell; OnCommandText joins the arguments after "varlo " and
 * single-quotes the whole again for the shell ssh starts; On hands that text to ssh as one
 * argument.
 */
#include "varlo/on.h"

#include "platform/process.h"

namespace varlo {

namespace {

// Letters, digits and these ten punctuation marks may stay bare; any other byte, non-ASCII
// included, forces quoting.
bool IsShellSafe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
    case '_':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ShellQuote(std::string_view word) {
  // An empty word must be quoted, as '', to survive as one empty argument.
  bool safe = !word.empty();
  for (char c : word) safe = safe && IsShellSafe(c);
  if (safe) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Close the quote, add an escaped quote, reopen: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string OnCommandText(const std::vector<std::string>& args) {
  std::string inner = "varlo ";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) inner += ' ';
    inner += ShellQuote(args[i]);
  }
  // Not ShellQuote: "varlo " always holds a blank, and the quoting must stay
  // single quotes so that "$SHELL" outside it is still expanded remotely.
  std::string quoted = "'";
  for (char c : inner) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  // $SHELL stays outside the quotes so the outer remote shell expands it.
  return "$SHELL -l -c " + quoted;
}

platform::Status On(const std::string& machine, const std::vector<std::string>& args) {
  // -tt forces a remote terminal even when ssh's own input is not one; -q keeps ssh's messages
  // quiet.
  auto st = platform::Run({"ssh", "-tt", "-q", machine, OnCommandText(args)});
  if (!st) return platform::FailWrap("execute on remote", st.error());
  return {};
}

}  // namespace varlo

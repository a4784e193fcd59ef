// A work-alike of Go's text/template for the job-script and task-argument
// templates. Plain text output: nothing is escaped. Error texts follow Go's,
// since they reach users inside our own error chains.
//
// Supported: literal text (copied byte for byte), trim markers "{{- " and
// " -}}", comments "{{/* */}}", fields ".A.B", "." and "$" (the data),
// if/else if/else, range/else over lists, with/else,
// parenthesised pipelines, pipelines "X | f", string ("...", `...`), char and
// integer literals, true/false/nil, and the functions and, or, not, len,
// index, print, eq, ne, lt, le, gt, ge.
// Not supported: variable declarations, define/template/block, break/continue,
// printf, floating-point constants. Using them is a parse error.
#ifndef VARLO_PLATFORM_GOTEMPLATE_H_
#define VARLO_PLATFORM_GOTEMPLATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace varlo::platform::gotemplate {

// The data a template is executed with: nil, a bool, an integer, a text, a list
// of values or a record. Values are immutable and cheap to copy.
class Value {
 public:
  enum class Kind { kNil, kBool, kInt, kString, kList, kRecord };

  Value() = default;  // nil
  Value(bool b) : rep_(b) {}
  Value(int i) : rep_(static_cast<int64_t>(i)) {}
  Value(int64_t i) : rep_(i) {}
  Value(std::string s) : rep_(std::move(s)) {}
  Value(std::string_view s) : rep_(std::string(s)) {}
  Value(const char* s) : rep_(std::string(s)) {}

  // A list. `type_name` is its Go-like type for error texts; when empty it is
  // "[]" and the elements' common type ("[]string"), or "[]interface {}".
  static Value List(std::vector<Value> items, std::string type_name = "");
  // A record: a Go-like type name for error texts ("batchsystem.Job") and its
  // fields in order. Field lookup is by exact name.
  static Value Record(std::string type_name, std::vector<std::pair<std::string, Value>> fields);

  Kind kind() const;
  bool AsBool() const { return std::get<bool>(rep_); }
  int64_t AsInt() const { return std::get<int64_t>(rep_); }
  const std::string& AsString() const { return std::get<std::string>(rep_); }
  const std::vector<Value>& Items() const;  // list elements
  // The named record field, or nullptr when the record has none by that name.
  const Value* Field(std::string_view name) const;

  // Go-like type name: "bool", "int64", "string", the list's or record's name;
  // "<nil>" for nil.
  std::string TypeName() const;
  // Go's truth: false for nil, false, 0, "" and the empty list; records are true.
  bool Truth() const;
  // fmt's %v: "<nil>", "true", "42", text as is, "[a b]", "{f1 f2}".
  std::string Format() const;

 private:
  struct ListRep {
    std::string type_name;
    std::vector<Value> items;
  };
  struct RecordRep {
    std::string type_name;
    std::vector<std::pair<std::string, Value>> fields;
  };
  std::variant<std::monostate, bool, int64_t, std::string, std::shared_ptr<const ListRep>,
               std::shared_ptr<const RecordRep>>
      rep_;
};

struct Node;

class Template {
 public:
  // Parses `text` into a template called `name`. Errors name the template and
  // the line: "template: NAME:LINE: MESSAGE", for example "unclosed action",
  // "unexpected EOF", "unexpected {{end}}", "function \"foo\" not defined".
  // Nesting of blocks and parentheses is capped ("max nesting depth exceeded",
  // "max expression depth exceeded") so that hostile input cannot exhaust the
  // stack.
  static Result<Template> Parse(std::string_view name, std::string_view text);

  // Renders the template with `data` as ".". Errors name the place and the
  // action: "template: NAME:LINE:COL: executing \"NAME\" at <ACTION>: MESSAGE"
  // (COL counts bytes from 0), for example "can't evaluate field Foo in type
  // nest.Variables". A value prints as Format() does, except nil, which prints
  // as "<no value>".
  Result<std::string> Execute(const Value& data) const;

  const std::string& name() const { return name_; }

 private:
  Template(std::string name, std::string text, std::shared_ptr<const Node> root)
      : name_(std::move(name)), text_(std::move(text)), root_(std::move(root)) {}

  std::string name_;
  std::string text_;
  std::shared_ptr<const Node> root_;
};

}  // namespace varlo::platform::gotemplate

#endif  // VARLO_PLATFORM_GOTEMPLATE_H_

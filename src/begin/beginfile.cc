/*
 * Decodes a Beginfile from TOML. The text is parsed into a table, and its top-level entries are
 * put into document order. Each key is then matched against a fixed table of field setters,
 * exactly first and then ignoring case. A setter hands its node to a Decoder, which checks the
 * TOML type against the field's type and writes the value, or builds an error naming the line and
 * the key. Keys matching no field are skipped, and the first setter failure stops decoding.
 */
#include "begin/beginfile.h"

#include <toml++/toml.h>

#include <functional>

#include <fmt/format.h>

#include "platform/duration.h"
#include "platform/file.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace varlo::begin {

namespace {

using platform::Fail;

// Unicode simple case folding restricted to what can equal an ASCII field
// name: ASCII letters, plus the two non-ASCII letters that fold onto them
// (U+017F long s -> s, U+212A Kelvin sign -> k). Any other non-ASCII
// character makes the key match no field.
bool EqualFoldAscii(std::string_view key, std::string_view field) {
  // i walks the key one UTF-8 rune at a time, and k walks the ASCII field one byte per step; both
  // must end together, so "nam" or "namex" matches nothing.
  size_t i = 0, k = 0;
  while (i < key.size() && k < field.size()) {
    auto r = platform::DecodeRune(key, i);
    char32_t c = r.code;
    if (c == 0x17F) c = 's';
    if (c == 0x212A) c = 'k';
    if (c >= 0x80) return false;
    // Only ASCII letters are lowered; digits and '_' must match exactly, so "tasks_per_node" never
    // reaches TasksPerNode.
    auto lower = [](char32_t x) { return (x >= 'A' && x <= 'Z') ? x + 32 : x; };
    if (lower(c) != lower(static_cast<unsigned char>(field[k]))) return false;
    i += r.width;
    ++k;
  }
  return i == key.size() && k == field.size();
}

// Names used in mismatch messages; any type not listed reads "none".
std::string_view TomlTypeName(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table: return "table";
    case toml::node_type::array: return "array";
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "bool";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "datetime";
    default: return "none";
  }
}

// Pairs the key as written with its node, so every error can quote the key and the line where the
// node starts.
struct Decoder {
  std::string_view key;
  const toml::node* node;

  platform::Error Err(std::string_view cause) const {
    return platform::Error(fmt::format("toml: line {} (last key \"{}\"): {}",
                                       node->source().begin.line, key, cause));
  }
  platform::Error Mismatch(std::string_view want) const {
    return Err(fmt::format("incompatible types: TOML value has type {}; destination has type {}",
                           TomlTypeName(*node), want));
  }
  platform::Status Text(std::string* out) const {
    auto v = node->value<std::string>();
    if (!node->is_string() || !v) return Fail(Mismatch("string"));
    *out = *v;
    return {};
  }
  platform::Status Int(int64_t* out) const {
    if (!node->is_integer()) return Fail(Mismatch("integer"));
    *out = node->as_integer()->get();
    return {};
  }
  platform::Status Texts(std::vector<std::string>* out) const {
    const toml::array* arr = node->as_array();
    // Any non-array, a single string included, is a mismatch reported against the destination type
    // "slice".
    if (arr == nullptr) return Fail(Mismatch("slice"));
    // The vector is emptied first, so the array replaces what was there instead of extending it.
    out->clear();
    for (const auto& el : *arr) {
      if (!el.is_string()) {
        // A bad element is reported from its own node, so the message gives the element's line
        // while still naming the array's key.
        return Fail(Decoder{key, &el}.Mismatch("string"));
      }
      out->push_back(el.as_string()->get());
    }
    return {};
  }
  platform::Status Duration(int64_t* out) const {
    // An integer is taken as nanoseconds as it is; a string is parsed as a duration such as
    // "1h30m", which is 5400 s or 5.4e12 ns.
    if (node->is_integer()) return Int(out);
    if (!node->is_string()) return Fail(Mismatch("time.Duration"));
    const std::string& s = node->as_string()->get();
    auto d = platform::ParseGoDuration(s);
    if (!d) {
      std::string quoted;
      // The bad text is quoted JSON-style, so an empty value still shows as "" in the message.
      platform::AppendJsonStringLog(quoted, s);
      return Fail(Err("invalid duration: " + quoted));
    }
    *out = *d;
    return {};
  }
};

using Setter = std::function<platform::Status(const Decoder&, Beginfile&)>;

const std::vector<std::pair<std::string_view, Setter>>& Fields() {
  // Built once on first use; its order is the order in which FindField tries the fields.
  static const std::vector<std::pair<std::string_view, Setter>> fields = {
      {"Name", [](const Decoder& d, Beginfile& b) { return d.Text(&b.Name); }},
      {"Nodes", [](const Decoder& d, Beginfile& b) { return d.Int(&b.Nodes); }},
      {"TasksPerNode", [](const Decoder& d, Beginfile& b) { return d.Int(&b.TasksPerNode); }},
      {"NodeType", [](const Decoder& d, Beginfile& b) { return d.Text(&b.NodeType); }},
      {"Partition", [](const Decoder& d, Beginfile& b) { return d.Text(&b.Partition); }},
      {"Account", [](const Decoder& d, Beginfile& b) { return d.Text(&b.Account); }},
      {"Walltime", [](const Decoder& d, Beginfile& b) { return d.Duration(&b.Walltime); }},
      {"Email", [](const Decoder& d, Beginfile& b) { return d.Text(&b.Email); }},
      {"ExtraFlags", [](const Decoder& d, Beginfile& b) { return d.Texts(&b.ExtraFlags); }},
      {"WorkingDirectory",
       [](const Decoder& d, Beginfile& b) { return d.Text(&b.WorkingDirectory); }},
      {"InitScript", [](const Decoder& d, Beginfile& b) { return d.Texts(&b.InitScript); }},
      {"Runtime", [](const Decoder& d, Beginfile& b) { return d.Texts(&b.Runtime); }},
      {"Executable", [](const Decoder& d, Beginfile& b) { return d.Text(&b.Executable); }},
      {"Arguments", [](const Decoder& d, Beginfile& b) { return d.Texts(&b.Arguments); }},
  };
  return fields;
}

// Two passes, so an exact name wins over a case-folded match; a key matching nothing gives null,
// which the caller skips.
const Setter* FindField(std::string_view key) {
  for (const auto& [name, setter] : Fields()) {
    if (name == key) return &setter;
  }
  for (const auto& [name, setter] : Fields()) {
    if (EqualFoldAscii(key, name)) return &setter;
  }
  return nullptr;
}

}  // namespace

platform::Result<Beginfile> DecodeBeginfile(std::string_view text, std::string_view source) {
  toml::table root;
  try {
    // A syntax error arrives as the exception and is reported with its line only, because no key
    // has been read yet.
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    return Fail(fmt::format("toml: line {}: {}", e.source().begin.line, e.description()));
  }
  // Document order, so the first bad key reported is the first one written.
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  // Only top-level entries are visited; a sub-table is itself an entry, so a table named like a
  // field meets a type mismatch, and any other table is skipped.
  for (const auto& [key, node] : root) entries.emplace_back(key.str(), &node);
  // Sorting by starting line, then column, restores the file's order; stable_sort keeps ties in
  // table order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  Beginfile out;
  for (const auto& [key, node] : entries) {
    const Setter* set = FindField(key);
    if (set == nullptr) continue;
    // The first failing setter ends decoding; later keys are never checked.
    if (auto st = (*set)(Decoder{key, node}, out); !st) return Fail(st.error());
  }
  return out;
}

platform::Result<Beginfile> ParseBeginfile(const std::string& path) {
  auto text = platform::ReadFile(path);
  // A read failure and a decode failure get the same "decode file" prefix.
  if (!text) return platform::FailWrap("decode file", text.error());
  auto b = DecodeBeginfile(*text, path);
  if (!b) return platform::FailWrap("decode file", b.error());
  return b;
}

}  // namespace varlo::begin

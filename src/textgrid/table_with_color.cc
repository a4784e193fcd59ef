/*
 * Converts SGR code lists to strings like "1;31" and wraps text between ESC [ codes m and ESC [0m.
 * The Table setters convert each per-column list once and replace the stored header, column or
 * footer list wholesale.
 */
#include "textgrid/table_with_color.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "textgrid/table.h"

namespace varlo::textgrid {
namespace {

std::vector<std::string> Sequences(const std::vector<Colors>& colors) {
  std::vector<std::string> out;
  out.reserve(colors.size());
  for (const auto& c : colors) out.push_back(makeSequence(c));
  return out;
}

}  // namespace

std::string makeSequence(const Colors& colors) { return fmt::format("{}", fmt::join(colors, ";")); }

std::string format(std::string_view text, std::string_view codes) {
  if (codes.empty()) return std::string(text);
  std::string out;
  // Seven extra bytes: two for ESC [, one for m and four for ESC [0m.
  out.reserve(text.size() + codes.size() + 7);
  out.append("\x1b[").append(codes).append("m").append(text).append("\x1b[0m");
  return out;
}

std::string format(std::string_view text, const Colors& colors) {
  return format(text, makeSequence(colors));
}

void Table::SetHeaderColor(const std::vector<Colors>& colors) { headerParams_ = Sequences(colors); }

void Table::SetColumnColor(const std::vector<Colors>& colors) {
  columnsParams_ = Sequences(colors);
}

void Table::SetFooterColor(const std::vector<Colors>& colors) { footerParams_ = Sequences(colors); }

}  // namespace varlo::textgrid

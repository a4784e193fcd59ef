/*
 * Builds and prints a framed text table. Each cell is measured when it is added: parseDimension
 * splits it, wraps it when asked, raises that column's width in cs_ and raises the row's height,
 * so rendering never measures text again. Render copies cs_ into the dense widths_ list, then
 * writes the top line, header, rows (plain or with merged cells), bottom line, footer and caption
 * as their settings allow, all through write to the one stream. syms_ holds eleven strokes indexed
 * by the k constants, and center picks corners and junctions from them.
 */
#include "textgrid/table.h"

#include <algorithm>
#include <ios>

#include "textgrid/util.h"
#include "textgrid/wrap.h"

namespace varlo::textgrid {
namespace {

constexpr std::string_view kSpace = " ";

// Positions in the symbol list.
constexpr int kHorizontal = 0;
constexpr int kVertical = 1;
constexpr int kTopLeft = 2;
constexpr int kTopRight = 3;
constexpr int kBottomLeft = 4;
constexpr int kBottomRight = 5;
constexpr int kMiddleLeft = 6;
constexpr int kMiddleRight = 7;
constexpr int kTopJunction = 8;
constexpr int kBottomJunction = 9;
constexpr int kMiddleJunction = 10;

// Negative keys for rowHeight, so they never collide with data row indices, which start at 0.
constexpr int kHeaderRowKey = -1;
constexpr int kFooterRowKey = -2;

// ASCII digits only, so non-ASCII digits never make a cell numeric.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every newline ends a piece and the text after the last one is always kept, so "" yields one
// empty line and "a\n" yields "a" and "".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Zero or negative counts give an empty string, so a zero-width column gets no extra strokes.
std::string Repeat(std::string_view s, int count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(s.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.append(s);
  return out;
}

// Header and footer cells: right or left on request, centred otherwise.
std::string PadTitle(int align, std::string_view text, int width) {
  if (align == kAlignRight) return PadLeft(text, kSpace, width);
  if (align == kAlignLeft) return PadRight(text, kSpace, width);
  return Pad(text, kSpace, width);
}

// Columns past the list map to a static empty string, so the returned reference stays valid after
// the call.
const std::string& ParamAt(const std::vector<std::string>& params, int column) {
  static const std::string kNone;
  return column < static_cast<int>(params.size()) ? params[column] : kNone;
}

// A cell's lines joined with spaces, trailing spaces removed: what merging compares.
std::string FullText(const std::vector<std::string>& cell) {
  // With reflow off, the cell {"p", " ", "q"} gives "p   q", which differs from a cell holding
  // only "p". A cell of one empty line gives "", and that never merges.
  std::string full;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (i > 0) full.push_back(' ');
    full.append(cell[i]);
  }
  while (!full.empty() && full.back() == ' ') full.pop_back();
  return full;
}

}  // namespace

bool IsDecimalNumber(std::string_view text) {
  // -?(?:\d{1,3}(?:,\d{3})*|\d+)(?:\.\d+)?, anchored at both ends. The integer part is the run
  // of digits and commas; "." cannot occur in it, so the split is unambiguous.
  std::size_t i = 0;
  // One leading minus is allowed, and the integer part starts after it.
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t int_begin = i;
  while (i < text.size() && (IsDigit(text[i]) || text[i] == ',')) ++i;
  const std::string_view integer = text.substr(int_begin, i - int_begin);
  if (integer.empty()) return false;
  if (integer.find(',') == std::string_view::npos) {
    // plain digits
  } else {
    // The first comma must follow one to three digits. After it, each group is a comma plus
    // exactly three digits, stepping four characters at a time. For "1,234,567" groups start at 1
    // and 5 and the loop stops at 9. "1,23" fails because 1 + 4 exceeds its length of 4.
    const std::size_t first = integer.find(',');
    if (first == 0 || first > 3) return false;
    for (std::size_t g = first; g < integer.size(); g += 4) {
      if (integer[g] != ',' || g + 4 > integer.size()) return false;
      for (std::size_t k = g + 1; k < g + 4; ++k) {
        if (!IsDigit(integer[k])) return false;
      }
    }
  }
  // Only a dot followed by at least one digit may come after the integer part, so "3." and "1.2.3"
  // fail.
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

// One symbol per k index: the horizontal and vertical strokes, then "+" for every corner and
// junction.
Table::Table(std::ostream& out)
    : out_(&out), syms_{"-", "|", "+", "+", "+", "+", "+", "+", "+", "+", "+"} {}

Table NewWriter(std::ostream& out) { return Table(out); }

void Table::SetRoundedStyle() { syms_ = {"─", "│", "╭", "╮", "╰", "╯", "├", "┤", "┬", "┴", "┼"}; }

// On failure syms_ is left as it was, so the current frame stays.
platform::Status Table::SetUnicodeHV(UnicodeLineStyle horizontal, UnicodeLineStyle vertical) {
  auto syms = UnicodeSymbols(horizontal, vertical);
  if (!syms) return platform::Fail(syms.error());
  syms_ = std::move(*syms);
  return {};
}

void Table::SetColumnSeparator(std::string sep) { syms_[kVertical] = std::move(sep); }

void Table::SetRowSeparator(std::string sep) { syms_[kHorizontal] = std::move(sep); }

void Table::SetCenterSeparator(std::string sep) {
  for (int i = kTopLeft; i <= kMiddleJunction; ++i) syms_[i] = sep;
}

// Seeds the width when no cell has measured the column yet, and otherwise only raises it. A
// smaller value has no effect, and negative columns are ignored.
void Table::SetColMinWidth(int column, int width) {
  if (column < 0) return;
  auto [it, inserted] = cs_.try_emplace(column, width);
  if (!inserted) it->second = std::max(it->second, width);
}

// Values other than the three explicit alignments become kAlignDefault, which writeAligned
// resolves cell by cell.
void Table::SetColumnAlignment(const std::vector<int>& aligns) {
  columnsAlign_.clear();
  for (int a : aligns) {
    columnsAlign_.push_back(
        a == kAlignCenter || a == kAlignRight || a == kAlignLeft ? a : kAlignDefault);
  }
}

void Table::SetCaption(bool on, std::string text) {
  caption_ = on;
  captionText_ = std::move(text);
}

// Always turns merging on. An empty list returns early and leaves any earlier list in place; with
// no list at all hasMergeColumns_ stays false and every column merges.
void Table::SetAutoMergeCellsByColumnIndex(const std::vector<int>& columns) {
  autoMergeCells_ = true;
  if (columns.empty()) return;
  columnsToAutoMergeCells_.clear();
  for (int c : columns) columnsToAutoMergeCells_[c] = true;
  hasMergeColumns_ = true;
}

// Returns a reference so callers can raise the height in place. A data row key past the end grows
// rsRows_ with zeros.
int& Table::rowHeight(int rowKey) {
  if (rowKey == kHeaderRowKey) return rsHeader_;
  if (rowKey == kFooterRowKey) return rsFooter_;
  const auto index = static_cast<std::size_t>(rowKey);
  if (index >= rsRows_.size()) rsRows_.resize(index + 1, 0);
  return rsRows_[index];
}

// Returns the cell's lines. As side effects it raises the column's width in cs_ to the widest line
// and the row's height to the line count. For example, "aa bb" with wrapping at 30 takes the fast
// path and gives one line of width 5.
std::vector<std::string> Table::parseDimension(std::string_view str, int colKey, int rowKey) {
  std::vector<std::string> lines;
  int max_width = 0;
  // A newline or escape byte sends the text down the slow path, where each line is measured with
  // DisplayWidth.
  const bool one_plain_line = str.find_first_of("\n\x1b") == std::string_view::npos;
  if (one_plain_line) max_width = StringWidth(str);
  // One short line without escape sequences wraps to itself: skip the wrapper for it, which
  // is what nearly every cell of a job table is.
  if (one_plain_line && (!autoWrap_ || max_width <= mW_)) {
    lines.emplace_back(str);
  } else {
    const std::vector<std::string_view> raw = SplitLines(str);
    for (auto line : raw) max_width = std::max(max_width, DisplayWidth(line));
    if (autoWrap_) {
      max_width = wrapCell(raw, max_width, lines);
    } else {
      lines.assign(raw.begin(), raw.end());
    }
  }

  auto [it, inserted] = cs_.try_emplace(colKey, max_width);
  if (!inserted) it->second = std::max(it->second, max_width);
  int& height = rowHeight(rowKey);
  height = std::max(height, static_cast<int>(lines.size()));
  return lines;
}

int Table::wrapCell(const std::vector<std::string_view>& raw, int max_width,
                    std::vector<std::string>& lines) const {
  // Wraps no wider than the cell's own widest line. "abcd\nef gh" has a widest line of 5, so the
  // joined "abcd ef gh" wraps into "abcd" and "ef gh" instead of staying one line of 10.
  const int limit = std::min(mW_, max_width);
  std::vector<std::string> paragraphs;
  // With reflow, all lines become one paragraph joined by spaces. Without it, each line is wrapped
  // on its own and a one-space line separates paragraphs, which shows as a blank line.
  if (reflowText_) {
    std::string joined;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined.append(raw[i]);
    }
    paragraphs.push_back(std::move(joined));
  } else {
    paragraphs.assign(raw.begin(), raw.end());
  }
  // Starts at limit, so the reported width never falls below it. It grows only for a wrapped line
  // wider than limit, such as a single longer word.
  int new_width = limit;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    WrappedText wrapped = WrapString(paragraphs[i], limit);
    if (i > 0) lines.emplace_back(kSpace);
    for (auto& line : wrapped.lines) {
      new_width = std::max(new_width, DisplayWidth(line));
      lines.push_back(std::move(line));
    }
  }
  return new_width;
}

// Header cells take column indices from 0 and the header row key. colSize_, which printCaption
// reads, becomes this call's count.
void Table::SetHeader(const std::vector<std::string>& keys) {
  colSize_ = static_cast<int>(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    headers_.push_back(parseDimension(keys[i], static_cast<int>(i), kHeaderRowKey));
  }
}

void Table::SetFooter(const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    footers_.push_back(parseDimension(keys[i], static_cast<int>(i), kFooterRowKey));
  }
}

// colSize_ is raised to at least the number of header cells. The row key is the index the row will
// take in lines_.
void Table::Append(const std::vector<std::string>& row) {
  colSize_ = std::max(colSize_, static_cast<int>(headers_.size()));
  const int key = static_cast<int>(lines_.size());
  std::vector<std::vector<std::string>> cells;
  cells.reserve(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    cells.push_back(parseDimension(row[i], static_cast<int>(i), key));
  }
  rowHeight(key);  // a row without cells still has a height entry (0)
  lines_.push_back(std::move(cells));
}

void Table::AppendBulk(const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) Append(row);
}

// Colour codes are applied after Append has measured the cell, so they never count toward column
// widths.
void Table::Rich(const std::vector<std::string>& row, const std::vector<Colors>& colors) {
  const std::size_t before = lines_.size();
  Append(row);
  if (lines_.size() == before) return;
  auto& cells = lines_.back();
  for (std::size_t i = 0; i < cells.size() && i < colors.size(); ++i) {
    const std::string codes = makeSequence(colors[i]);
    for (auto& line : cells[i]) line = format(line, codes);
  }
}

// Heights go too, because their keys are row indices that restart at 0. cs_ keeps the widths.
void Table::ClearRows() {
  lines_.clear();
  rsRows_.clear();
}

void Table::ClearFooter() {
  footers_.clear();
  rsFooter_ = 0;
}

// A column past widths_ reads as width 0.
int Table::width(int column) const {
  return column < static_cast<int>(widths_.size()) ? widths_[column] : 0;
}

// Column -1 is the left edge and n - 1 the right edge, and a switched-off edge yields the
// horizontal stroke. first selects top symbols, otherwise last selects bottom ones, otherwise
// middle ones.
const std::string& Table::center(int column, bool first, bool last) const {
  const int n = static_cast<int>(widths_.size());
  const auto pick = [&](int on_first, int on_last, int other) -> const std::string& {
    return syms_[first ? on_first : (last ? on_last : other)];
  };
  if (column == -1) {
    return borders_.Left ? pick(kTopLeft, kBottomLeft, kMiddleLeft) : syms_[kHorizontal];
  }
  if (column == n - 1) {
    return borders_.Right ? pick(kTopRight, kBottomRight, kMiddleRight) : syms_[kHorizontal];
  }
  return pick(kTopJunction, kBottomJunction, kMiddleJunction);
}

// Each column gets width + 2 strokes, matching the one-space margins of text lines, so width 4
// gives 6 strokes. With no columns, only the left-edge symbol and the newline are written.
void Table::printLine(bool first, bool last) {
  write(center(-1, first, last));
  const std::string& h = syms_[kHorizontal];
  for (int i = 0; i < static_cast<int>(widths_.size()); ++i) {
    write(h);
    write(Repeat(h, width(i)));
    write(h);
    write(center(i, first, last));
  }
  write(newLine_);
}

// Writes chunks of at most 64 from one static buffer. A count of zero or less writes nothing.
void Table::writeSpaces(int count) {
  static const std::string kSpaces(64, ' ');
  while (count > 0) {
    const int n = std::min(count, static_cast<int>(kSpaces.size()));
    write(std::string_view(kSpaces).substr(0, static_cast<std::size_t>(n)));
    count -= n;
  }
}

void Table::writeAligned(int align, std::string_view text, int width) {
  // Same result as Pad, PadLeft and PadRight with one space, without building the padded text.
  const int gap = width - DisplayWidth(text);
  if (gap <= 0) {
    write(text);
    return;
  }
  // Example with width 7 and text "42", so gap 5: centre puts 2 spaces left and 3 right. Right
  // alignment, or a default-aligned number, puts all 5 left; otherwise all 5 go right. The number
  // test uses the trimmed text, but the untrimmed text is written.
  int left = 0;
  if (align == kAlignCenter) {
    left = gap / 2;
  } else if (align == kAlignRight || (align != kAlignLeft && IsDecimalNumber(TrimSpace(text)))) {
    left = gap;
  }
  writeSpaces(left);
  write(text);
  writeSpaces(gap - left);
}

// Writes height lines, each covering every column in widths_ rather than only the cells given, so
// a missing cell or line prints blank. Under noWhiteSpace_ the left edge and margins are dropped
// and the padding separates cells.
void Table::printTitledLines(const std::vector<std::vector<std::string>>& cells, int height,
                             int align, const std::vector<std::string>& params, bool eraseEmpty) {
  const int n = static_cast<int>(widths_.size());
  const bool colored = !params.empty();
  for (int x = 0; x < height; ++x) {
    if (!noWhiteSpace_) write(borders_.Left ? syms_[kVertical] : std::string(kSpace));
    for (int y = 0; y < n; ++y) {
      std::string text;
      const bool has_cell = y < static_cast<int>(cells.size());
      if (has_cell && x < static_cast<int>(cells[y].size())) text = cells[y][x];
      if (autoFmt_) text = Title(text);
      // The right edge follows the right border, as the frame lines do.
      std::string_view sep = noWhiteSpace_ ? std::string_view(tablePadding_) : syms_[kVertical];
      if (y == n - 1 && !borders_.Right) sep = kSpace;
      // Only footers pass eraseEmpty. A missing cell, or one whose first line is empty, is
      // followed by a space instead of the separator.
      if (eraseEmpty && (!has_cell || cells[y].empty() || cells[y][0].empty())) sep = kSpace;
      std::string aligned = PadTitle(align, text, width(y));
      if (colored) aligned = format(aligned, ParamAt(params, y));
      if (!noWhiteSpace_) {
        write(kSpace);
        write(aligned);
        write(kSpace);
      } else {
        write(aligned);
        if (colored) write(kSpace);
      }
      write(sep);
    }
    write(newLine_);
  }
}

void Table::printHeading() {
  // With no header cells there are no header lines and no line under them.
  if (headers_.empty()) return;
  printTitledLines(headers_, rsHeader_, hAlign_, headerParams_, false);
  if (hdrLine_) printLine(false, false);
}

// Visits only this row's own cells, so a short row ends its lines early. When merged is given, it
// marks columns written blank on every line.
void Table::printRow(int rowIdx, const std::vector<bool>* merged) {
  const auto& cells = lines_[static_cast<std::size_t>(rowIdx)];
  const int total = static_cast<int>(cells.size());
  // An alignment list shorter than this row is replaced by the table alignment for every column,
  // which keeps columnsAlign_[y] in range below.
  if (static_cast<int>(columnsAlign_.size()) < total) columnsAlign_.assign(total, align_);
  const bool colored = !columnsParams_.empty();
  const int height = rowHeight(rowIdx);
  static constexpr std::string_view kBlank;
  for (int x = 0; x < height; ++x) {
    for (int y = 0; y < total; ++y) {
      if (!noWhiteSpace_) {
        write(y == 0 && !borders_.Left ? std::string_view(kSpace) : syms_[kVertical]);
        write(kSpace);
      }
      const auto& cell = cells[static_cast<std::size_t>(y)];
      const bool blank = merged != nullptr && y < static_cast<int>(merged->size()) && (*merged)[y];
      std::string_view text;
      std::string coloured;
      if (!blank) {
        text = x < static_cast<int>(cell.size()) ? std::string_view(cell[x]) : kBlank;
        if (colored) text = coloured = format(text, ParamAt(columnsParams_, y));
      }
      writeAligned(columnsAlign_[y], text, width(y));
      write(noWhiteSpace_ ? std::string_view(tablePadding_) : kSpace);
    }
    if (!noWhiteSpace_) write(borders_.Right ? syms_[kVertical] : std::string(kSpace));
    write(newLine_);
  }
}

// With row lines on, each row is followed by a middle line, except the last row when no footer
// follows, which gets bottom corners.
void Table::printRows() {
  const int n = static_cast<int>(lines_.size());
  for (int i = 0; i < n; ++i) {
    printRow(i, nullptr);
    if (rowLine_) printLine(false, i == n - 1 && footers_.empty());
  }
}

// Merged columns get width + 2 spaces instead of strokes, so the cell reads as continuing from the
// row above. Junctions are always the middle ones.
void Table::printLineOptionalCellSeparators(const std::vector<bool>& merged) {
  write(center(-1, false, false));
  for (int i = 0; i < static_cast<int>(widths_.size()); ++i) {
    const bool blank = i < static_cast<int>(merged.size()) && merged[i];
    write(Repeat(blank ? kSpace : std::string_view(syms_[kHorizontal]), width(i) + 2));
    write(center(i, false, false));
  }
  write(newLine_);
}

void Table::printRowsMergeCells() {
  // Which cells merge is known before a row is printed, so the line above it can be drawn
  // first and the row written straight to the output.
  std::vector<std::string> previous;
  const int n = static_cast<int>(lines_.size());
  for (int i = 0; i < n; ++i) {
    const auto& cells = lines_[static_cast<std::size_t>(i)];
    std::vector<std::string> current;
    std::vector<bool> merged;
    current.reserve(cells.size());
    for (std::size_t y = 0; y < cells.size(); ++y) {
      current.push_back(FullText(cells[y]));
      const auto it = columnsToAutoMergeCells_.find(static_cast<int>(y));
      // A cell merges when its column may merge, its full text is non-empty, and that text equals
      // the previous row's text in the same column. The comparison uses the previous row's text
      // even when that cell was printed blank, so a run of equal cells stays merged.
      const bool merges = !hasMergeColumns_ || (it != columnsToAutoMergeCells_.end() && it->second);
      merged.push_back(merges && !current.back().empty() && y < previous.size() &&
                       current.back() == previous[y]);
    }
    // No separator before the first row, because the header line already sits above it.
    if (i > 0 && rowLine_) printLineOptionalCellSeparators(merged);
    printRow(i, &merged);
    previous = std::move(current);
  }
  // One closing line after the last row, with bottom corners unless a footer follows.
  if (rowLine_ && n > 0) printLine(false, footers_.empty());
}

void Table::printFooter() {
  if (footers_.empty()) return;
  const int n = static_cast<int>(widths_.size());
  while (static_cast<int>(footers_.size()) < n) footers_.push_back({std::string()});
  rsFooter_ = std::max(rsFooter_, 1);
  // With the bottom border on, Render has already drawn the line above the footer.
  if (!borders_.Bottom) printLine(false, false);
  printTitledLines(footers_, rsFooter_, fAlign_, footerParams_, true);
  printLine(false, true);
}

// Wraps to the table's full width: the column widths, plus three per column (two margins and a
// separator), plus two. Two columns of width 1 give 1 + 1 + 6 + 2 = 10. Caption lines end in "\n",
// not newLine_.
void Table::printCaption() {
  int total = 0;
  for (int w : widths_) total += w;
  total += 3 * colSize_ + 2;
  for (const auto& line : WrapString(captionText_, total).lines) {
    write(line);
    write("\n");
  }
}

// widths_ is rebuilt from cs_ on every call, which lets Render run repeatedly. Map keys outside 0
// to cs_.size() - 1 are not copied.
void Table::Render() {
  widths_.assign(cs_.size(), 0);
  for (const auto& [column, w] : cs_) {
    if (column >= 0 && column < static_cast<int>(widths_.size())) widths_[column] = w;
  }
  // The stream raises std::ios_base::failure only when its exception mask is set.
  try {
    if (borders_.Top) printLine(true, false);
    printHeading();
    if (autoMergeCells_) {
      printRowsMergeCells();
    } else {
      printRows();
    }
    // Without row lines, this is the only line after the rows. It gets bottom corners only when no
    // footer follows.
    if (!rowLine_ && borders_.Bottom) printLine(false, footers_.empty());
    printFooter();
    if (caption_) printCaption();
  } catch (const std::ios_base::failure&) {
    // The caller owns the stream; a failed write only ends the table early.
  }
}

}  // namespace varlo::textgrid

// A framed text table for terminals: collect a header and rows of text cells, then Render writes
// the whole table, line by line, to the stream given to NewWriter.
//
//   auto t = NewWriter(std::cout);
//   t.SetRoundedStyle();
//   t.SetHeader({"Name", "State"});
//   t.Append({"job1", "R [0]"});
//   t.Render();
//
// Every cell is measured when it is added (display width, wrapping to at most 30 columns by
// default); column widths and row heights only grow. Settings that bear on measuring
// (SetAutoWrapText, SetReflowDuringAutoWrap, SetColWidth) act on cells added after them.
// Render reports nothing: write failures of the stream are ignored. Rendering twice gives the
// same output. A Table is used by one thread.
//
// Frame: the left edge of every line follows the left border and the right edge the right
// border; a switched-off edge is drawn with the horizontal stroke on frame lines and as a space
// on text lines. With row lines on, the line after each row is the table's bottom (so a table
// with row lines and no rows gets none). A footer is closed by a bottom line whatever the
// borders; the separator after a footer cell whose first line is empty is a space.
#ifndef VARLO_TEXTGRID_TABLE_H_
#define VARLO_TEXTGRID_TABLE_H_

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "textgrid/table_unicode.h"
#include "textgrid/table_with_color.h"

namespace varlo::textgrid {

// Cell alignments. Under kAlignDefault header and footer cells are centred, and a data cell is
// right-aligned when its trimmed text is a decimal number (-?, digits plain or grouped in threes
// by commas, then optionally "." and digits) and left-aligned otherwise. A percentage ("12%") is
// not a number here.
inline constexpr int kAlignDefault = 0;
inline constexpr int kAlignCenter = 1;
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignLeft = 3;

// Default width, in display columns, to which cells are wrapped.
inline constexpr int kMaxColWidth = 30;

// Switches for the four edges of the outer frame.
struct Border {
  bool Left = true;
  bool Right = true;
  bool Top = true;
  bool Bottom = true;
};

// True when `text` is a decimal number as the default alignment understands it.
bool IsDecimalNumber(std::string_view text);

class Table {
 public:
  // Plain ASCII frame ("-", "|", "+"), centred upper-cased headers, wrapping at 30 columns.
  explicit Table(std::ostream& out);

  // Switches to the rounded box-drawing frame: ─ │ ╭ ╮ ╰ ╯ ├ ┤ ┬ ┴ ┼.
  void SetRoundedStyle();
  // Box-drawing frame with the given strokes; fails for thick/double mixes and then keeps the
  // current frame.
  platform::Status SetUnicodeHV(UnicodeLineStyle horizontal, UnicodeLineStyle vertical);
  // The symbol between columns on text lines and at the frame's edges (replaces symbol 1).
  void SetColumnSeparator(std::string sep);
  // The horizontal stroke of every line (replaces symbol 0).
  void SetRowSeparator(std::string sep);
  // Every corner and junction (replaces symbols 2 to 10).
  void SetCenterSeparator(std::string sep);

  // Appends header cells, one per text; a second call adds further columns.
  void SetHeader(const std::vector<std::string>& keys);
  // Appends footer cells. At render time missing footer cells are filled with blanks.
  void SetFooter(const std::vector<std::string>& keys);
  // Appends one data row. Rows are expected to have one text per column; a shorter row ends its
  // lines early and breaks the frame.
  void Append(const std::vector<std::string>& row);
  void AppendBulk(const std::vector<std::vector<std::string>>& rows);
  // Appends a row whose cells are coloured with the matching entry of `colors` (every line of a
  // cell; cells without an entry stay plain).
  void Rich(const std::vector<std::string>& row, const std::vector<Colors>& colors);
  // Header from the fields' names, one row per item from the fields' texts.
  template <typename T>
  struct StructField {
    std::string name;
    std::function<std::string(const T&)> text;
  };
  template <typename T>
  void SetStructs(const std::vector<T>& items, const std::vector<StructField<T>>& fields);
  // Drops the data rows (and their heights); column widths stay.
  void ClearRows();
  // Drops the footer cells (and their height); column widths stay.
  void ClearFooter();
  // Number of data rows.
  int NumLines() const { return static_cast<int>(lines_.size()); }

  void SetAutoFormatHeaders(bool on) { autoFmt_ = on; }
  void SetAutoWrapText(bool on) { autoWrap_ = on; }
  void SetReflowDuringAutoWrap(bool on) { reflowText_ = on; }
  // Width to which later cells are wrapped.
  void SetColWidth(int width) { mW_ = width; }
  // Makes `column` at least `width` columns wide (never narrower than its cells).
  void SetColMinWidth(int column, int width);
  void SetAlignment(int align) { align_ = align; }
  void SetHeaderAlignment(int align) { hAlign_ = align; }
  void SetFooterAlignment(int align) { fAlign_ = align; }
  // Per-column alignment of data cells; unknown values mean kAlignDefault. A list shorter than a
  // row is replaced, at render time, by SetAlignment's value for every column.
  void SetColumnAlignment(const std::vector<int>& aligns);
  void SetCaption(bool on) { caption_ = on; }
  void SetCaption(bool on, std::string text);
  void SetNewLine(std::string nl) { newLine_ = std::move(nl); }
  void SetHeaderLine(bool on) { hdrLine_ = on; }
  void SetRowLine(bool on) { rowLine_ = on; }
  // Merges equal non-empty cells of consecutive rows in every column, or only in `columns`.
  void SetAutoMergeCells(bool on) { autoMergeCells_ = on; }
  void SetAutoMergeCellsByColumnIndex(const std::vector<int>& columns);
  // Drops the outer edges and the one-space margins; cells are then separated by the padding.
  void SetNoWhiteSpace(bool on) { noWhiteSpace_ = on; }
  void SetTablePadding(std::string padding) { tablePadding_ = std::move(padding); }
  void SetBorder(bool on) { borders_ = Border{on, on, on, on}; }
  void EnableBorder(bool on) { SetBorder(on); }
  void SetBorders(Border border) { borders_ = border; }
  // Colour codes per column; a column without an entry stays plain.
  void SetHeaderColor(const std::vector<Colors>& colors);
  void SetColumnColor(const std::vector<Colors>& colors);
  void SetFooterColor(const std::vector<Colors>& colors);

  // Writes the table: top line, header, line under the header, rows, bottom line, footer,
  // caption, each as its settings allow.
  void Render();

 private:
  std::vector<std::string> parseDimension(std::string_view str, int colKey, int rowKey);
  // Wraps a cell's lines (widest `max_width`) into `lines`; returns the cell's new width.
  int wrapCell(const std::vector<std::string_view>& raw, int max_width,
               std::vector<std::string>& lines) const;
  int& rowHeight(int rowKey);
  void write(std::string_view s) {
    if (!s.empty()) out_->write(s.data(), static_cast<std::streamsize>(s.size()));
  }
  void writeSpaces(int count);
  // Writes `text` padded with spaces to `width` columns, placed by `align` (a data cell's
  // alignment, the default one included).
  void writeAligned(int align, std::string_view text, int width);
  int width(int column) const;
  const std::string& center(int column, bool first, bool last) const;
  void printLine(bool first, bool last);
  void printTitledLines(const std::vector<std::vector<std::string>>& cells, int height, int align,
                        const std::vector<std::string>& params, bool eraseEmpty);
  void printHeading();
  void printRows();
  void printRow(int rowIdx, const std::vector<bool>* merged);
  void printRowsMergeCells();
  void printLineOptionalCellSeparators(const std::vector<bool>& merged);
  void printFooter();
  void printCaption();

  std::ostream* out_;
  std::vector<std::vector<std::vector<std::string>>> lines_;
  std::map<int, int> cs_;
  int rsHeader_ = 0;
  int rsFooter_ = 0;
  std::vector<int> rsRows_;
  std::vector<std::vector<std::string>> headers_;
  std::vector<std::vector<std::string>> footers_;
  bool caption_ = false;
  std::string captionText_ = "Table caption.";
  bool autoFmt_ = true;
  bool autoWrap_ = true;
  bool reflowText_ = true;
  int mW_ = kMaxColWidth;
  std::vector<std::string> syms_;
  int hAlign_ = kAlignDefault;
  int fAlign_ = kAlignDefault;
  int align_ = kAlignDefault;
  std::string newLine_ = "\n";
  bool rowLine_ = false;
  bool autoMergeCells_ = false;
  bool hasMergeColumns_ = false;
  std::map<int, bool> columnsToAutoMergeCells_;
  bool noWhiteSpace_ = false;
  std::string tablePadding_;
  bool hdrLine_ = true;
  Border borders_;
  int colSize_ = -1;
  std::vector<std::string> headerParams_;
  std::vector<std::string> columnsParams_;
  std::vector<std::string> footerParams_;
  std::vector<int> columnsAlign_;
  // Column widths as a dense list, built at the start of each Render.
  std::vector<int> widths_;
};

// A table writing to `out`, with every setting at its default.
Table NewWriter(std::ostream& out);

template <typename T>
void Table::SetStructs(const std::vector<T>& items, const std::vector<StructField<T>>& fields) {
  std::vector<std::string> header;
  header.reserve(fields.size());
  for (const auto& f : fields) header.push_back(f.name);
  SetHeader(header);
  for (const auto& item : items) {
    std::vector<std::string> row;
    row.reserve(fields.size());
    for (const auto& f : fields) row.push_back(f.text(item));
    Append(row);
  }
}

}  // namespace varlo::textgrid

#endif  // VARLO_TEXTGRID_TABLE_H_

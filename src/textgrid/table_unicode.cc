/*
 * Returns the eleven box-drawing symbols for a table's horizontal and vertical stroke styles. It
 * tests each of the seven supported ordered pairs in turn and returns a literal vector in the
 * order the header lists.
 */
#include "textgrid/table_unicode.h"

namespace varlo::textgrid {

platform::Result<std::vector<std::string>> UnicodeSymbols(UnicodeLineStyle horizontal,
                                                          UnicodeLineStyle vertical) {
  using S = UnicodeLineStyle;
  if (horizontal == S::kRegular && vertical == S::kRegular) {
    return std::vector<std::string>{"─", "│", "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼"};
  }
  if (horizontal == S::kThick && vertical == S::kThick) {
    return std::vector<std::string>{"━", "┃", "┏", "┓", "┗", "┛", "┣", "┫", "┳", "┻", "╋"};
  }
  if (horizontal == S::kDouble && vertical == S::kDouble) {
    return std::vector<std::string>{"═", "║", "╔", "╗", "╚", "╝", "╠", "╣", "╦", "╩", "╬"};
  }
  // Order matters: the first argument is the horizontal stroke, so this set differs from the
  // regular-horizontal, thick-vertical one below.
  if (horizontal == S::kThick && vertical == S::kRegular) {
    return std::vector<std::string>{"━", "│", "┍", "┑", "┕", "┙", "┝", "┥", "┯", "┷", "┿"};
  }
  if (horizontal == S::kRegular && vertical == S::kThick) {
    return std::vector<std::string>{"─", "┃", "┎", "┒", "┖", "┚", "┠", "┨", "┰", "┸", "╂"};
  }
  if (horizontal == S::kDouble && vertical == S::kRegular) {
    return std::vector<std::string>{"═", "│", "╒", "╕", "╘", "╛", "╞", "╡", "╤", "╧", "╪"};
  }
  if (horizontal == S::kRegular && vertical == S::kDouble) {
    return std::vector<std::string>{"─", "║", "╓", "╖", "╙", "╜", "╟", "╢", "╥", "╨", "╫"};
  }
  // Thick mixed with double, in either order, ends here as an error result.
  return platform::Fail("unsupported combination of unicode line styles");
}

}  // namespace varlo::textgrid

// Box-drawing symbol sets for tables, chosen by the style of the horizontal and of the vertical
// strokes.
#ifndef VARLO_TEXTGRID_TABLE_UNICODE_H_
#define VARLO_TEXTGRID_TABLE_UNICODE_H_

#include <string>
#include <vector>

#include "platform/error.h"

namespace varlo::textgrid {

enum class UnicodeLineStyle { kRegular, kThick, kDouble };

// The eleven line symbols (horizontal, vertical, the four corners top-left, top-right,
// bottom-left, bottom-right, the left and right ends of a middle line, and the column junctions
// on the top, bottom and middle lines) drawn with the given strokes. Unicode has no characters
// that join thick and double strokes; those pairs fail with "unsupported combination of unicode
// line styles".
platform::Result<std::vector<std::string>> UnicodeSymbols(UnicodeLineStyle horizontal,
                                                          UnicodeLineStyle vertical);

}  // namespace varlo::textgrid

#endif  // VARLO_TEXTGRID_TABLE_UNICODE_H_

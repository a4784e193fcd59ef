// Colour codes for table cells: SGR parameter lists such as {1, 31} (bold red), written into the
// output as ESC "[" codes "m" ... ESC "[0m". DisplayWidth skips these sequences, so coloured
// cells line up with plain ones.
#ifndef VARLO_TEXTGRID_TABLE_WITH_COLOR_H_
#define VARLO_TEXTGRID_TABLE_WITH_COLOR_H_

#include <string>
#include <string_view>
#include <vector>

namespace varlo::textgrid {

// A list of SGR codes applied together.
using Colors = std::vector<int>;

inline constexpr int kNormal = 0;
inline constexpr int kBold = 1;
inline constexpr int kItalic = 3;
inline constexpr int kUnderlineSingle = 4;

inline constexpr int kFgBlackColor = 30;
inline constexpr int kFgRedColor = 31;
inline constexpr int kFgGreenColor = 32;
inline constexpr int kFgYellowColor = 33;
inline constexpr int kFgBlueColor = 34;
inline constexpr int kFgMagentaColor = 35;
inline constexpr int kFgCyanColor = 36;
inline constexpr int kFgWhiteColor = 37;

inline constexpr int kBgBlackColor = 40;
inline constexpr int kBgRedColor = 41;
inline constexpr int kBgGreenColor = 42;
inline constexpr int kBgYellowColor = 43;
inline constexpr int kBgBlueColor = 44;
inline constexpr int kBgMagentaColor = 45;
inline constexpr int kBgCyanColor = 46;
inline constexpr int kBgWhiteColor = 47;

inline constexpr int kFgHiBlackColor = 90;
inline constexpr int kFgHiRedColor = 91;
inline constexpr int kFgHiGreenColor = 92;
inline constexpr int kFgHiYellowColor = 93;
inline constexpr int kFgHiBlueColor = 94;
inline constexpr int kFgHiMagentaColor = 95;
inline constexpr int kFgHiCyanColor = 96;
inline constexpr int kFgHiWhiteColor = 97;

inline constexpr int kBgHiBlackColor = 100;
inline constexpr int kBgHiRedColor = 101;
inline constexpr int kBgHiGreenColor = 102;
inline constexpr int kBgHiYellowColor = 103;
inline constexpr int kBgHiBlueColor = 104;
inline constexpr int kBgHiMagentaColor = 105;
inline constexpr int kBgHiCyanColor = 106;
inline constexpr int kBgHiWhiteColor = 107;

// The codes in decimal joined with ";" ({1, 31} gives "1;31"; {} gives "").
std::string makeSequence(const Colors& colors);

// `text` wrapped in the codes: ESC "[" codes "m" text ESC "[0m"; unchanged when `codes` is empty.
std::string format(std::string_view text, std::string_view codes);
std::string format(std::string_view text, const Colors& colors);

}  // namespace varlo::textgrid

#endif  // VARLO_TEXTGRID_TABLE_WITH_COLOR_H_

/*
 * Checks both escaping flavours against one table, pairing each input with its exact HTML-safe and
 * log output so the two can be compared row by row.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

namespace varlo::platform {
namespace {

// An input plus the full output each flavour must produce, surrounding quotes included.
struct Case {
  std::string in;
  std::string html_safe;
  std::string log;
};

TEST(JsonTest, StringEscapingFlavours) {
  // The last row requires empty input to still produce a pair of quotes.
  const Case cases[] = {
      {"plain", R"("plain")", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")", R"("\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")", R"("\u0001\u001f")"},
      {"<a>&/", R"("\u003ca\u003e\u0026/")", R"("<a>&/")"},
      {"\xc3\xa9", "\"\xc3\xa9\"", "\"\xc3\xa9\""},
      {"\xe2\x80\xa8", R"("\u2028")", "\"\xe2\x80\xa8\""},
      {"\xff", R"("\ufffd")", R"("\ufffd")"},
      // A truncated sequence and a surrogate are invalid byte by byte.
      {"\xe2\x80", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", "\"\xf0\x9f\x98\x80\""},
      {"", R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    std::string a, b;
    AppendJsonStringHtmlSafe(a, c.in);
    AppendJsonStringLog(b, c.in);
    // Streaming c.in into the failure message shows which row broke.
    EXPECT_EQ(a, c.html_safe) << c.in;
    EXPECT_EQ(b, c.log) << c.in;
  }
}

}  // namespace
}  // namespace varlo::platform

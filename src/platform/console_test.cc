/*
 * Checks the console rendering of JSON log lines, plain and coloured, against whole expected
 * strings, so any change in spacing, order or escaping fails. The fixture fixes TZ before each
 * test and restores it after, so expected local times are one hour ahead of UTC unless a test sets
 * TZ itself.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace varlo::platform {
namespace {

// Every test runs in a zone one hour east of UTC, so that local times differ
// from the UTC ones written in the lines.
class ConsoleTest : public ::testing::Test {
 protected:
  // Calling tzset after setenv makes the C library's local-time conversion read the new zone.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "UTC-1", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      // A TZ that was absent at the start is removed again, not left at the test zone.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was unset, which differs from a TZ that is set but empty.
  std::optional<std::string> saved_tz_;
};

TEST_F(ConsoleTest, TaskOutputLine) {
  const std::string line =
      R"({"level":"info","stream":"stdout","time":"2024-01-25T21:50:01+01:00",)"
      R"("message":"step 1 done"})";
  // The +01:00 stamp is 20:50:01 UTC, shown again as 21:50:01 in the test zone. Only the time (90)
  // and the info level (32) get colour.
  EXPECT_EQ(FormatConsoleLine(line, false), "2024-01-25 21:50:01 INF stdout step 1 done\n");
  EXPECT_EQ(FormatConsoleLine(line, true),
            "\x1b[90m2024-01-25 21:50:01\x1b[0m \x1b[32mINF\x1b[0m stdout step 1 done\n");
}

TEST_F(ConsoleTest, ErrorLineWithFields) {
  const std::string line = R"({"level":"error","stream":"stderr","error":"exit status 1",)"
                           R"("time":"2024-01-25T20:50:01Z","message":"m","code":7})";
  // 20:50:01Z plus one hour gives 21:50:01. The error field comes before code and is quoted
  // because it contains blanks.
  EXPECT_EQ(FormatConsoleLine(line, false),
            "2024-01-25 21:50:01 ERR stderr m error=\"exit status 1\" code=7\n");
  // Severe levels nest bold and red, so two resets follow ERR. The red of the error value covers
  // its quotes, while the value of code stays bare.
  EXPECT_EQ(FormatConsoleLine(line, true),
            "\x1b[90m2024-01-25 21:50:01\x1b[0m \x1b[1m\x1b[31mERR\x1b[0m\x1b[0m stderr m "
            "\x1b[36merror=\x1b[0m\x1b[31m\"exit status 1\"\x1b[0m \x1b[36mcode=\x1b[0m7\n");
}

TEST_F(ConsoleTest, MissingTimeAndLevel) {
  const std::string line = R"({"stream":"stderr","message":"x"})";
  EXPECT_EQ(FormatConsoleLine(line, false), "<nil> ??? stderr x\n");
  EXPECT_EQ(FormatConsoleLine(line, true), "\x1b[90m<nil>\x1b[0m \x1b[1m???\x1b[0m stderr x\n");
}

// Every input here fails: non-objects, an unclosed object, a trailing comma, blanks only and stray
// bytes. Even the empty line comes back as a lone newline, and pre-filling out shows that a false
// return leaves it alone.
TEST_F(ConsoleTest, LinesThatAreNoObjectArePrintedUnchanged) {
  for (const std::string line : {"hello world", "", "123", "\"text\"", "[1,2]", "true",
                                 R"({"level":"info")", "{\"a\":1,}", "   ", "\xff\xfe"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(FormatConsoleLine(line, true), line + "\n");
    std::string out = "kept";
    EXPECT_FALSE(AppendConsoleLine(line, true, &out));
    EXPECT_EQ(out, "kept");
  }
}

TEST_F(ConsoleTest, OnlyTheFirstValueIsRead) {
  // The second object and the tail are ignored. With no message, the line ends after the stream.
  EXPECT_EQ(
      FormatConsoleLine(R"({"level":"warn","stream":"stdout"} {"level":"error"} tail)", false),
      "<nil> WRN stdout\n");
  // Leading blanks are skipped. A missing stream shows <nil>, but a missing message is left out.
  EXPECT_EQ(FormatConsoleLine(R"(  {"message":"m"}garbage)", false), "<nil> ??? <nil> m\n");
  // null counts as an object without keys, trailing text or not.
  EXPECT_EQ(FormatConsoleLine("null", false), "<nil> ??? <nil>\n");
  EXPECT_EQ(FormatConsoleLine("null and more", false), "<nil> ??? <nil>\n");
}

TEST_F(ConsoleTest, TimeValues) {
  struct Case {
    std::string time;  // JSON text of the "time" value; empty for no key
    std::string shown;
  };
  // Integer times are Unix seconds: 1706215801 is 20:50:01 UTC, and -1 lands one second before
  // local 01:00. Fractions are cut, not rounded. Some times show their literal: non-integer or
  // over-large numbers, strings not of the form YYYY-MM-DDThh:mm:ss[.frac] with Z or ±hh:mm, and
  // strings with an impossible date or hour. True and objects show <nil>.
  const Case cases[] = {
      {R"("2024-01-25T20:50:01Z")", "2024-01-25 21:50:01"},
      {R"("2024-01-25T15:50:01-05:00")", "2024-01-25 21:50:01"},
      {R"("2024-01-25T20:50:01.999999Z")", "2024-01-25 21:50:01"},
      {R"("2023-12-31T23:30:00Z")", "2024-01-01 00:30:00"},
      {R"("2024-02-29T12:00:00+00:00")", "2024-02-29 13:00:00"},
      {"1706215801", "2024-01-25 21:50:01"},
      {"-1", "1970-01-01 00:59:59"},
      {"0", "1970-01-01 01:00:00"},
      {"1706215801.5", "1706215801.5"},
      {"1.70e9", "1.70e9"},
      {"9223372036854775808", "9223372036854775808"},
      {R"("yesterday")", "yesterday"},
      {R"("2023-02-29T12:00:00Z")", "2023-02-29T12:00:00Z"},
      {R"("2024-01-25 20:50:01Z")", "2024-01-25 20:50:01Z"},
      {R"("2024-01-25T20:50:01")", "2024-01-25T20:50:01"},
      {R"("2024-01-25T20:50:01+0100")", "2024-01-25T20:50:01+0100"},
      {R"("2024-01-25T24:00:00Z")", "2024-01-25T24:00:00Z"},
      {"null", "<nil>"},
      {"true", "<nil>"},
      {R"({"s":1})", "<nil>"},
      {"", "<nil>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const std::string line = c.time.empty()
                                 ? R"({"level":"info","stream":"s"})"
                                 : R"({"level":"info","stream":"s","time":)" + c.time + "}";
    EXPECT_EQ(FormatConsoleLine(line, false), c.shown + " INF s\n");
  }
  // The zone comes from TZ, read afresh.
  setenv("TZ", "UTC+3", 1);
  // UTC+3 lies three hours west, so 21:50:01+01:00, which is 20:50:01 UTC, shows as 17:50:01.
  // TearDown restores TZ afterwards.
  tzset();
  EXPECT_EQ(FormatConsoleLine(R"({"time":"2024-01-25T21:50:01+01:00","level":"info"})", false),
            "2024-01-25 17:50:01 INF <nil>\n");
  // An empty time string leaves the part out altogether.
  EXPECT_EQ(FormatConsoleLine(R"({"time":"","level":"info","stream":"s"})", true),
            "\x1b[32mINF\x1b[0m s\n");
}

// Codes replace level names only on an exact lower-case match, so "Info" shows whole and bold.
// Numbers, true and arrays show their first three characters in upper case and without colour: 1e5
// gives 1E5, and shorter texts such as -0 stay whole.
TEST_F(ConsoleTest, LevelValues) {
  struct Case {
    std::string level;  // JSON text
    std::string colored;
    std::string plain;
  };
  const Case cases[] = {
      {R"("trace")", "\x1b[35mTRC\x1b[0m", "TRC"},
      {R"("debug")", "\x1b[33mDBG\x1b[0m", "DBG"},
      {R"("info")", "\x1b[32mINF\x1b[0m", "INF"},
      {R"("warn")", "\x1b[31mWRN\x1b[0m", "WRN"},
      {R"("error")", "\x1b[1m\x1b[31mERR\x1b[0m\x1b[0m", "ERR"},
      {R"("fatal")", "\x1b[1m\x1b[31mFTL\x1b[0m\x1b[0m", "FTL"},
      {R"("panic")", "\x1b[1m\x1b[31mPNC\x1b[0m\x1b[0m", "PNC"},
      {R"("Info")", "\x1b[1mInfo\x1b[0m", "Info"},
      {R"("notice me")", "\x1b[1mnotice me\x1b[0m", "notice me"},
      {"null", "\x1b[1m???\x1b[0m", "???"},
      {"12345", "123", "123"},
      {"1.5e3", "1.5", "1.5"},
      {"1e5", "1E5", "1E5"},
      {"-0", "-0", "-0"},
      {"7", "7", "7"},
      {"true", "TRU", "TRU"},
      {R"(["a"])", "[\"A", "[\"A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const std::string line = R"({"time":"x","stream":"s","level":)" + c.level + "}";
    EXPECT_EQ(FormatConsoleLine(line, true), "\x1b[90mx\x1b[0m " + c.colored + " s\n");
    EXPECT_EQ(FormatConsoleLine(line, false), "x " + c.plain + " s\n");
  }
  // An empty level string leaves the part out.
  EXPECT_EQ(FormatConsoleLine(R"({"time":"x","level":"","stream":"s"})", false), "x s\n");
}

// Stream and message print raw, with none of the field quoting, and number literals keep their
// digits. An empty or null message is dropped. An empty stream is dropped too, but a null one
// shows <nil>. Object values become sorted compact JSON with < escaped.
TEST_F(ConsoleTest, StreamAndMessageValues) {
  struct Case {
    std::string members;
    std::string shown;
  };
  const Case cases[] = {
      {R"("stream":"stdout","message":"done")", "t INF stdout done"},
      {R"("stream":3,"message":1.50)", "t INF 3 1.50"},
      {R"("stream":"","message":"m")", "t INF m"},
      {R"("message":"m")", "t INF <nil> m"},
      {R"("stream":null,"message":"m")", "t INF <nil> m"},
      {R"("stream":"s","message":"")", "t INF s"},
      {R"("stream":"s","message":null)", "t INF s"},
      {R"("stream":"s")", "t INF s"},
      {R"("stream":"two words","message":"a  \"b\"\tc")", "t INF two words a  \"b\"\tc"},
      {R"("stream":true,"message":{"b":1,"a":"<"})", "t INF true {\"a\":\"\\u003c\",\"b\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string line = R"({"time":"t","level":"info",)" + c.members + "}";
    EXPECT_EQ(FormatConsoleLine(line, false), c.shown + "\n");
  }
}

// Keys sort by bytes: Beta (0x42) comes before _u (0x5F), which comes before the lower-case keys.
// Only the exact key error moves to the front, not errors. Neither caller nor the four known keys
// appear as fields.
TEST_F(ConsoleTest, FieldsAreSortedWithErrorFirst) {
  const std::string line =
      R"({"zeta":"z","caller":"main.go:12","alpha":"a","error":"bad","Beta":"b",)"
      R"("level":"info","stream":"s","time":"t","message":"m","_u":"u","errors":"e"})";
  EXPECT_EQ(FormatConsoleLine(line, false),
            "t INF s m error=bad Beta=b _u=u alpha=a errors=e zeta=z\n");
  EXPECT_EQ(FormatConsoleLine(R"({"b":1,"a":2})", false), "<nil> ??? <nil> a=2 b=1\n");
  // Of repeated keys the last one counts.
  EXPECT_EQ(FormatConsoleLine(R"({"a":1,"message":"x","a":2,"message":"y"})", false),
            "<nil> ??? <nil> y a=2\n");
  // "caller" alone leaves no fields, so no trailing blank either.
  EXPECT_EQ(FormatConsoleLine(R"({"stream":"s","caller":"c"})", false), "<nil> ??? s\n");
}

TEST_F(ConsoleTest, FieldValueForms) {
  const std::string line =
      R"({"z":1.50,"b":true,"f":false,"n":null,"e":"","i":-0,"big":123456789012345678901234,)"
      R"("exp":2E+10,"a":[1,"x<y",{"k":2,"c":"&"},[],{}],"o":{"y":1,"x":">","x":"\u2028"},)"
      R"("s":"a\"b\\c\n\u0001\u00e9"})";
  EXPECT_EQ(FormatConsoleLine(line, false),
            "<nil> ??? <nil> "
            "a=[1,\"x\\u003cy\",{\"c\":\"\\u0026\",\"k\":2},[],{}] b=true "
            "big=123456789012345678901234 e= exp=2E+10 f=false i=-0 n=null "
            "o={\"x\":\"\\u2028\",\"y\":1} s=\"a\\\"b\\\\c\\n\\x01é\" z=1.50\n");
  // The error field leads even when its value is an object, and all of that value is red.
  EXPECT_EQ(FormatConsoleLine(R"({"k":"v","error":{"code":1}})", true),
            "\x1b[90m<nil>\x1b[0m \x1b[1m???\x1b[0m <nil> "
            "\x1b[36merror=\x1b[0m\x1b[31m{\"code\":1}\x1b[0m \x1b[36mk=\x1b[0mv\n");
  // Strings inside nested values escape controls the JSON way.
  EXPECT_EQ(FormatConsoleLine(R"({"a":["\b\f\n\r\t\u0000\u007f/"]})", false),
            "<nil> ??? <nil> a=[\"\\b\\f\\n\\r\\t\\u0000\x7f/\"]\n");
}

TEST_F(ConsoleTest, StringQuoting) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"!#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~", "!#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~"},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\a\b\t\n\v\f\r", "\"\\a\\b\\t\\n\\v\\f\\r\""},
      {std::string("\x00\x01\x1b\x7f", 4), "\"\\x00\\x01\\x1b\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xc2\xa0", "\"\\u00a0\""},              // no-break space
      {"\xc2\x85", "\"\\u0085\""},              // C1 control
      {"\xe2\x80\x8b", "\"\\u200b\""},          // zero width space
      {"\xee\x80\x80", "\"\\ue000\""},          // private use
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // language tag
      {std::string("a\xff") + "b", "\"a\\xffb\""},
      {"\xe2\x82", "\"\\xe2\\x82\""},           // truncated sequence
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // encoded surrogate
      {"\xc0\xaf", "\"\\xc0\\xaf\""},           // overlong
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    AppendFieldString(c.value, &out);
    EXPECT_EQ(out, c.shown);
  }
}

TEST_F(ConsoleTest, StringQuotingInLines) {
  // JSON escapes are decoded first: é prints inside quotes, while the no-break space prints as an
  // escape.
  EXPECT_EQ(FormatConsoleLine(R"({"a":"x y","b":"tab\there","c":"\u00e9","d":"\u00a0"})", false),
            "<nil> ??? <nil> a=\"x y\" b=\"tab\\there\" c=\"\xc3\xa9\" d=\"\\u00a0\"\n");
  // Bytes that are not UTF-8 survive reading and are shown as \x escapes.
  EXPECT_EQ(FormatConsoleLine("{\"a\":\"x\xffy\",\"k\xfe\":\"\xc3\",\"message\":\"m\xff\"}", false),
            "<nil> ??? <nil> m\xff a=\"x\\xffy\" k\xfe=\"\\xc3\"\n");
  // Nested strings show such bytes as U+FFFD, keeping the value valid JSON.
  EXPECT_EQ(FormatConsoleLine("{\"a\":[\"\xff\"]}", false), "<nil> ??? <nil> a=[\"\\ufffd\"]\n");
  // A line that already holds the characters used to carry such bytes still reads.
  EXPECT_EQ(FormatConsoleLine("{\"a\":\"\xff\",\"b\":\"\\udbff\\udfff\"}", false),
            "<nil> ??? <nil> a=\"\xef\xbf\xbd\" b=\"\\U0010ffff\"\n");
}

}  // namespace
}  // namespace varlo::platform

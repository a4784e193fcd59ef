/*
 * Tests ParseJobListJson on a document that sets every field, on one with a zero time and unknown
 * or missing keys, and on a table of malformed inputs whose whole error text is checked. Each
 * error names the layer that failed (the list, an entry, or a field by its key) and then the
 * reason.
 */
#include "varlo/job_json.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

TEST(ParseJobListJson, EveryField) {
  auto jobs = ParseJobListJson(
      "\r\n [{\"Name\":\"a\\u003cb \\u0026 ü\",\"ID\":\"42\",\"Queue\":\"batch\",\"State\":\"R\","
      "\"ExitCode\":-1,\"CreationTime\":\"2024-01-25T22:50:01.5+01:00\","
      "\"Nodes\":[\"node07\",\"node08\"],\"NodeNumber\":2,\"CPUNumber\":8,"
      "\"CPUTime\":7200000000000,\"Walltime\":3600000000000,\"RequestedWalltime\":0,"
      "\"OutputFile\":\"run.out\",\"ErrorFile\":\"run.err\",\"WorkingDirectory\":\"/home/"
      "u\"}]\r\n");
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 1u);
  const Job& j = (*jobs)[0];
  EXPECT_EQ(j.Name, "a<b & ü");
  EXPECT_EQ(j.ID, "42");
  EXPECT_EQ(j.Queue, "batch");
  EXPECT_EQ(j.State, "R");
  EXPECT_EQ(j.ExitCode, -1);
  // The +01:00 offset is kept as 3600 seconds while unix holds the absolute instant; the fraction
  // .5 becomes 500000000 nanos.
  EXPECT_EQ(j.CreationTime.unix, 1706219401);
  EXPECT_EQ(j.CreationTime.nanos, 500000000);
  EXPECT_EQ(j.CreationTime.offset, 3600);
  EXPECT_EQ(j.Nodes, (std::vector<std::string>{"node07", "node08"}));
  EXPECT_EQ(j.NodeNumber, 2);
  EXPECT_EQ(j.CPUNumber, 8);
  // Durations arrive as plain integers: 7200000000000 equals 2 * kHour and 3600000000000 equals
  // kHour, as these checks require.
  EXPECT_EQ(j.CPUTime, 2 * kHour);
  EXPECT_EQ(j.Walltime, kHour);
  EXPECT_EQ(j.RequestedWalltime, 0);
  EXPECT_EQ(j.OutputFile, "run.out");
  EXPECT_EQ(j.ErrorFile, "run.err");
  EXPECT_EQ(j.WorkingDirectory, "/home/u");
}

TEST(ParseJobListJson, ZeroTimeAndMissingKeys) {
  // "Extra" holds a nested array and object that must be skipped whole; the second entry has no
  // CreationTime and a null Nodes.
  auto jobs = ParseJobListJson(
      "[{\"Name\":\"x\",\"CreationTime\":\"0001-01-01T00:00:00Z\",\"Extra\":[1,{}]},"
      "{\"Name\":\"y\",\"Nodes\":null}]");
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 2u);
  // An explicit zero-time text and an absent key both give a Time for which IsZero holds.
  EXPECT_TRUE((*jobs)[0].CreationTime.IsZero());
  EXPECT_TRUE((*jobs)[0].Nodes.empty());
  EXPECT_EQ((*jobs)[1].Name, "y");
  EXPECT_TRUE((*jobs)[1].CreationTime.IsZero());
}

TEST(ParseJobListJson, Errors) {
  // 9223372036854775808 is 2^63, one past the largest int64. The last two messages come from the
  // JSON reader itself, with line and column: trailing text after the array, and empty input,
  // which is an error unlike a null document.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "job list: cannot read object as array"},
      {"[1]", "job entry: cannot read number as object"},
      {"[{\"Name\":5}]", "job field \"Name\": cannot read number as string"},
      {"[{\"ExitCode\":\"0\"}]", "job field \"ExitCode\": cannot read string as integer"},
      {"[{\"Walltime\":1.5}]", "job field \"Walltime\": number 1.5 is not an integer"},
      {"[{\"CPUTime\":9223372036854775808}]",
       "job field \"CPUTime\": number 9223372036854775808 does not fit in 64 bits"},
      {"[{\"Nodes\":\"n1\"}]", "job field \"Nodes\": cannot read string as array"},
      {"[{\"Nodes\":[1]}]", "job field \"Nodes\": cannot read number as string"},
      {"[{\"CreationTime\":\"2024-01-25\"}]",
       "job field \"CreationTime\": parsing time \"2024-01-25\" as \"2006-01-02T15:04:05Z07:00\": "
       "cannot parse \"\" as \"T\""},
      {"[] x",
       "parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
       "last read: '[] x'; expected end of input"},
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal"},
  };
  for (auto [in, want] : cases) {
    auto jobs = ParseJobListJson(in);
    ASSERT_FALSE(jobs) << in;
    EXPECT_EQ(jobs.error().message(), want) << in;
  }
}

}  // namespace
}  // namespace varlo

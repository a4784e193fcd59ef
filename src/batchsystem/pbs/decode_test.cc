/*
 * Tests decodeListOutput and repairEscapes on fixture files and on inline documents. The cases
 * cover full records, documents with no jobs, numeric job names, the backslash repair (including
 * when reads split the text), failure messages, keys the decoder ignores, repeated job IDs and the
 * two node-count keys. RecordText turns every decoded field into one line, so a whole record can
 * be checked with one string comparison. Several tests feed the decoder their own ByteSource to
 * control how the input arrives.
 */
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "batchsystem/pbs/internal.h"
#include "batchsystem/pbs/testing.h"

namespace varlo::pbs {
namespace {

using testing::Fixture;

// A record with every decoded field, for exact comparison.
std::string RecordText(const ListOutputEntry& e) {
  const JobRecord& r = e.Record;
  // NodeCounter is optional and prints as "none" when no nodecounter key was decoded. The other
  // fields print as they are, so a field that was never set shows up empty or as 0.
  return fmt::format(
      "{} Name={} State={} Queue={} ctime={} exec_host={} Error_Path={} Output_Path={} "
      "WorkDir={} Exit_status={} cput={} used.walltime={} nodes={} nodecounter={} ncpus={} "
      "walltime={}",
      e.ID, r.Name, r.State, r.Queue, r.CreationTime, r.ExecHosts, r.ErrorPath, r.OutputPath,
      r.VariableList.WorkDir, r.ExitStatus, r.ResourcesUsed.CPUTime, r.ResourcesUsed.Walltime,
      r.ResourceList.NodeNumber,
      r.ResourceList.NodeCounter ? fmt::format("{}", *r.ResourceList.NodeCounter) : "none",
      r.ResourceList.CPUNumber, r.ResourceList.Walltime);
}

// Keeps the order of out.Jobs, which is the order in which each job ID first appeared in the
// document.
std::vector<std::string> Records(const ListOutput& out) {
  std::vector<std::string> texts;
  for (const auto& e : out.Jobs) texts.push_back(RecordText(e));
  return texts;
}

// The records come back in document order whatever their state. The queued job shows empty
// exec_host, cput and used walltime, and Exit_status prints 0.
TEST(PbsDecode, RunningExitingAndQueuedJobs) {
  auto out = decodeListOutput(Fixture("running-and-queued.json"));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(Records(*out),
            (std::vector<std::string>{
                "4805.pbs01 Name=post_proc State=E Queue=workq ctime=Thu Jan 25 21:10:00 2024 "
                "exec_host=node3/0*4 Error_Path=login1:/home/alice/cfd/post/post_proc.e4805 "
                "Output_Path=login1:/home/alice/cfd/post/post_proc.o4805 "
                "WorkDir=/home/alice/cfd/post Exit_status=0 cput=15:52:33 "
                "used.walltime=04:03:00 nodes=1 nodecounter=none ncpus=4 walltime=06:00:00",
                "4807.pbs01 Name=cfd_run State=R Queue=workq ctime=Thu Jan 25 21:50:01 2024 "
                "exec_host=node1/0*8+node2/0*8 "
                "Error_Path=login1:/home/alice/cfd/case12/cfd_run.e4807 "
                "Output_Path=login1:/home/alice/cfd/case12/cfd_run.o4807 "
                "WorkDir=/home/alice/cfd/case12 Exit_status=0 cput=52:13:44 "
                "used.walltime=03:21:40 nodes=2 nodecounter=none ncpus=16 walltime=04:00:00",
                "4811.pbs01 Name=align_batch State=Q Queue=workq ctime=Fri Jan 26 00:58:40 2024 "
                "exec_host= Error_Path=login2:/scratch/bob/align/align_batch.e4811 "
                "Output_Path=login2:/scratch/bob/align/align_batch.o4811 "
                "WorkDir=/scratch/bob/align Exit_status=0 cput= used.walltime= nodes=1 "
                "nodecounter=none ncpus=64 walltime=12:00:00",
            }));
}

// Non-ASCII bytes in paths pass through the repair and the parser unchanged, because the repair
// only ever rewrites backslashes.
TEST(PbsDecode, CjsonLayoutWithRawUtf8) {
  auto out = decodeListOutput(Fixture("cjson-master-running-and-queued.json"));
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Jobs.size(), 2u);
  EXPECT_EQ(out->Jobs[0].ID, "4807.pbs01");
  EXPECT_EQ(out->Jobs[0].Record.ExecHosts, "node1/0*8+node2/0*8");
  EXPECT_EQ(out->Jobs[1].ID, "4811.pbs01");
  EXPECT_EQ(out->Jobs[1].Record.VariableList.WorkDir, "/scratch/bob/données");
  EXPECT_EQ(out->Jobs[1].Record.OutputPath, "login2:/scratch/bob/données/align_batch.o4811");
}

TEST(PbsDecode, DocumentsWithoutJobs) {
  struct Case {
    std::string name;
    std::string document;
  };
  // Each case yields zero jobs. An object with no job keys, "Jobs":null and a bare null reach no
  // Record() call, and a null for a non-job slot adds nothing.
  const Case cases[] = {
      {"classic, no final newline", Fixture("empty.json")},
      {"cJSON", Fixture("empty-cjson-master.json")},
      {"empty Jobs object", R"({"timestamp":1,"Jobs":{}})"},
      {"null Jobs", R"({"Jobs":null})"},
      {"null document", "null"},
  };
  for (const auto& c : cases) {
    auto out = decodeListOutput(c.document);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message();
    EXPECT_TRUE(out->Jobs.empty()) << c.name;
  }
}

// Integer names are reformatted from the parsed value, and other numbers keep their literal
// through number_float.
TEST(PbsDecode, NumericJobNameKeepsItsLiteral) {
  auto out = decodeListOutput(Fixture("numeric-job-name.json"));
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Jobs.size(), 2u);
  EXPECT_EQ(out->Jobs[0].ID, "4850.pbs01");
  EXPECT_EQ(out->Jobs[0].Record.Name, "2024");
  EXPECT_EQ(out->Jobs[1].ID, "4851.pbs01");
  EXPECT_EQ(out->Jobs[1].Record.Name, "1e3");

  // Other number forms PBS prints raw: the name is the literal as written.
  const std::pair<std::string, std::string> names[] = {
      {"-5", "-5"},
      {"0.50", "0.50"},
      {"12.0e-1", "12.0e-1"},
      {"123456789012345678901234567890", "123456789012345678901234567890"}};
  for (const auto& [literal, want] : names) {
    // The name is placed unquoted, the way PBS prints it. The 30-digit name overflows every
    // integer type, so the parser passes it on as a float with its literal intact.
    auto one = decodeListOutput(R"({"Jobs":{"1.s":{"Job_Name":)" + literal + "}}}");
    ASSERT_TRUE(one) << literal << ": " << one.error().message();
    ASSERT_EQ(one->Jobs.size(), 1u);
    EXPECT_EQ(one->Jobs[0].Record.Name, want);
  }
}

// The fixture's Submit_arguments holds a raw \d that would make the parser reject the whole
// listing. Submit_arguments is not a decoded field, so the record is unaffected. repairEscapes
// shows that the parser saw the backslash doubled.
TEST(PbsDecode, StrayBackslashIsLiteral) {
  auto out = decodeListOutput(Fixture("invalid-backslash-escape.json"));
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Jobs.size(), 1u);
  EXPECT_EQ(RecordText(out->Jobs[0]),
            "4853.pbs01 Name=STDIN State=Q Queue=workq ctime=Fri Feb  2 09:35:00 2024 "
            "exec_host= Error_Path=login1:/home/carol/t/STDIN.e4853 "
            "Output_Path=login1:/home/carol/t/STDIN.o4853 WorkDir=/home/carol/t "
            "Exit_status=0 cput= used.walltime= nodes=1 nodecounter=none ncpus=1 "
            "walltime=00:10:00");
  // What the parser read for the arguments: the user's backslash, kept.
  const std::string repaired = repairEscapes(Fixture("invalid-backslash-escape.json"));
  EXPECT_NE(repaired.find(R"("Submit_arguments":"-- /usr/bin/grep -P \\d+ data.txt")"),
            std::string::npos);
}

// The repair must not depend on where the reads of qstat's pipe split the text.
TEST(PbsDecode, RepairHoldsAcrossReadBoundaries) {
  const std::string doc =
      "{\"Jobs\":{\"1.s\":{\"Job_Name\":\"a\\d\\\\\\u00e9\\u12x\\\"\","
      "\"queue\":\"q\\\\\"}}}";
  for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
    size_t pos = 0;
    auto out = decodeListOutput([&](char* buf, size_t size) -> ssize_t {
      // Returns at most step bytes per read, and 0 once the document is used up, which
      // RepairingBuffer treats as end of input.
      size_t n = std::min({size, step, doc.size() - pos});
      std::memcpy(buf, doc.data() + pos, n);
      pos += n;
      return static_cast<ssize_t>(n);
    });
    ASSERT_TRUE(out) << "step " << step << ": " << out.error().message();
    ASSERT_EQ(out->Jobs.size(), 1u);
    EXPECT_EQ(out->Jobs[0].Record.Name, "a\\d\\\xc3\xa9\\u12x\"") << "step " << step;
    EXPECT_EQ(out->Jobs[0].Record.Queue, "q\\") << "step " << step;
  }
}

TEST(PbsDecode, RepairEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      // qstat's raw copies: doubled.
      {R"("-P \d+")", R"("-P \\d+")"},
      {R"("C:\users\x")", R"("C:\\users\\x")"},
      {R"("\u12")", R"("\\u12")"},
      {R"("\uABCG")", R"("\\uABCG")"},
      {R"("end\)", R"("end\\)"},
      // Valid escapes and text outside strings: unchanged.
      {R"("\" \\ \/ \b \f \n \r \t \u00e9 \uABCD")", R"("\" \\ \/ \b \f \n \r \t \u00e9 \uABCD")"},
      {R"({"a\\":"\\d"})", R"({"a\\":"\\d"})"},
      {R"({\d: "x"} \q)", R"({\d: "x"} \q)"},
      {"", ""},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(repairEscapes(raw), want) << raw;
}

TEST(PbsDecode, InvalidDocumentsFail) {
  // Each input fails in the parser and gets the decoder's prefix. Two concatenated documents fail
  // because sax_parse is strict by default and rejects anything after the first value.
  const std::pair<std::string, std::string> cases[] = {
      {"mangled UTF-8", Fixture("invalid-utf8-mangled.json")},
      {"unquoted inf", Fixture("invalid-inf-job-name.json")},
      {"qstat's complaint", Fixture("qstat-unknown-job.stderr")},
      {"two documents", Fixture("empty.json") + Fixture("empty.json")},
      {"cut off", Fixture("running-and-queued.json").substr(0, 3000)},
      {"blank", " \n"},
  };
  for (const auto& [name, doc] : cases) {
    auto out = decodeListOutput(doc);
    ASSERT_FALSE(out) << name;
    EXPECT_TRUE(out.error().message().starts_with("unmarshal JSON: ")) << out.error().message();
  }
  // Empty input gives the library's own message, with its bracketed exception tag stripped by
  // parse_error.
  EXPECT_EQ(decodeListOutput("").error().message(),
            "unmarshal JSON: parse error at line 1, column 1: syntax error while parsing value "
            "- unexpected end of input; expected '[', '{', or a literal");
}

TEST(PbsDecode, UsedKeysOfTheWrongTypeFail) {
  // Each message comes from Mismatch: what arrived, where it is (the document, "Jobs", a job, or a
  // key of a job) and the type that slot expects. 9223372036854775808 is one above the int64
  // maximum, so number_unsigned rejects it.
  const std::pair<std::string, std::string> cases[] = {
      {R"([])", "cannot unmarshal array into the document of type object"},
      {R"("x")", "cannot unmarshal string into the document of type object"},
      {R"({"Jobs":[]})", "cannot unmarshal array into \"Jobs\" of type object"},
      {R"({"Jobs":{"1.s":"x"}})", "cannot unmarshal string into job 1.s of type object"},
      {R"({"Jobs":{"1.s":{"Exit_status":"0"}}})",
       "cannot unmarshal string into \"Exit_status\" of job 1.s of type integer"},
      {R"({"Jobs":{"1.s":{"Exit_status":1.5}}})",
       "cannot unmarshal number 1.5 into \"Exit_status\" of job 1.s of type integer"},
      {R"({"Jobs":{"1.s":{"Exit_status":9223372036854775808}}})",
       "cannot unmarshal number 9223372036854775808 into \"Exit_status\" of job 1.s of type "
       "integer"},
      {R"({"Jobs":{"1.s":{"Job_Name":true}}})",
       "cannot unmarshal bool into \"Job_Name\" of job 1.s of type string or number"},
      {R"({"Jobs":{"1.s":{"queue":7}}})",
       "cannot unmarshal number into \"queue\" of job 1.s of type string"},
      {R"({"Jobs":{"1.s":{"Resource_List":{"ncpus":"4"}}}})",
       "cannot unmarshal string into \"Resource_List.ncpus\" of job 1.s of type integer"},
      {R"({"Jobs":{"1.s":{"Resource_List":"x"}}})",
       "cannot unmarshal string into \"Resource_List\" of job 1.s of type object"},
      {R"({"Jobs":{"1.s":{"Variable_List":{"PBS_O_WORKDIR":["/x"]}}}})",
       "cannot unmarshal array into \"Variable_List.PBS_O_WORKDIR\" of job 1.s of type string"},
  };
  for (const auto& [doc, cause] : cases) {
    auto out = decodeListOutput(doc);
    ASSERT_FALSE(out) << doc;
    EXPECT_EQ(out.error().message(), "unmarshal JSON: " + cause) << doc;
  }
}

TEST(PbsDecode, UnusedKeysMayHoldAnything) {
  // Values under unused keys are skipped to any depth via skip_depth_, so the "Jobs" keys nested
  // inside "x" and "y" are never taken for the job list. A null in a used slot leaves that field
  // at its default.
  auto out = decodeListOutput(R"({"x":[1,{"Jobs":5}],"Jobs":{"1.s":{
      "Job_Name":"a","job_state":null,"Exit_status":null,"Rerunable":true,"mem":[{"a":[]}],
      "Resource_List":{"select":{"n":[1]},"ncpus":null,"walltime":"01:00:00"},
      "resources_used":null,"Variable_List":{"FLAG":true,"N":0.5}}},"y":{"Jobs":"z"}})");
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Jobs.size(), 1u);
  EXPECT_EQ(RecordText(out->Jobs[0]),
            "1.s Name=a State= Queue= ctime= exec_host= Error_Path= Output_Path= WorkDir= "
            "Exit_status=0 cput= used.walltime= nodes=0 nodecounter=none ncpus=0 "
            "walltime=01:00:00");
}

TEST(PbsDecode, RepeatedJobIdKeepsTheLastRecordInTheFirstPlace) {
  // The second "1.s" reuses the first entry's place, and start_object resets that record, so queue
  // "q1" is lost. The null job "3.s" is still appended, with an empty record.
  auto out = decodeListOutput(R"({"Jobs":{
      "1.s":{"Job_Name":"a","queue":"q1"},"2.s":{"Job_Name":"b"},"1.s":{"Job_Name":"c"},
      "3.s":null}})");
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Jobs.size(), 3u);
  EXPECT_EQ(out->Jobs[0].ID, "1.s");
  EXPECT_EQ(out->Jobs[0].Record.Name, "c");
  EXPECT_EQ(out->Jobs[0].Record.Queue, "");
  EXPECT_EQ(out->Jobs[1].ID, "2.s");
  EXPECT_EQ(out->Jobs[2].ID, "3.s");
  EXPECT_EQ(out->Jobs[2].Record.Name, "");
}

TEST(PbsDecode, NodeCountFromNodectOrNodecounter) {
  // nodect fills NodeNumber and nodecounter fills NodeCounter on their own. When a job has both
  // keys, both values are kept and neither overrides the other.
  auto out = decodeListOutput(R"({"Jobs":{
      "1.s":{"Resource_List":{"nodect":160}},
      "2.s":{"Resource_List":{"nodecounter":3}},
      "3.s":{"Resource_List":{"nodecounter":4,"nodect":5}}}})");
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Jobs.size(), 3u);
  EXPECT_EQ(out->Jobs[0].Record.ResourceList.NodeNumber, 160);
  EXPECT_FALSE(out->Jobs[0].Record.ResourceList.NodeCounter);
  EXPECT_EQ(out->Jobs[1].Record.ResourceList.NodeCounter, 3);
  EXPECT_EQ(out->Jobs[2].Record.ResourceList.NodeNumber, 5);
  EXPECT_EQ(out->Jobs[2].Record.ResourceList.NodeCounter, 4);
}

}  // namespace
}  // namespace varlo::pbs

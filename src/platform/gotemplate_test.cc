/*
 * Exercises the template engine end to end: each case parses a text with Template::Parse, runs
 * Execute against a Value tree, and compares either the rendered output or the exact error
 * message. Parameterized suites cover successful rendering, parse errors and execution errors.
 * Standalone tests cover a full batch header, reuse and copying of a parsed template, the nesting
 * caps, truncated input and derived list type names. The job() and taskVariables() records supply
 * the data, so most expected strings follow directly from their field values.
 */
#include "platform/gotemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varlo::platform::gotemplate {
namespace {

// A job request as the job-script templates see it, with some extra fields
// that exercise the value kinds.
Value job(std::string account = "", std::vector<Value> extra_flags = {"--exclusive", "--mem=0"}) {
  // The record holds every Value kind: text, int64, bool, nil, lists and a nested record. Account
  // and ExtraFlags are parameters so that one fixture can drive both branches of the account guard
  // and an empty range. Field order matters for Format, so "{{.Inner}}" prints "{n1 22}" in
  // declared order. Zero and Port are passed as int and stored as int64 by the Value constructor.
  // Email is empty to exercise the ne-"" guards, and Markup holds characters that an escaping
  // engine would rewrite.
  return Value::Record(
      "batchsystem.Job",
      {{"Name", "sim_run1"},
       {"Nodes", int64_t{2}},
       {"TasksPerNode", int64_t{4}},
       {"Partition", "gpu"},
       {"Account", std::move(account)},
       {"Walltime", "01:30:00"},
       {"Email", ""},
       {"ExtraFlags", Value::List(std::move(extra_flags), "[]string")},
       {"OutputFile", "sim_run1.out"},
       {"ErrorFile", "sim_run1.err"},
       {"Empty", Value::List({}, "[]string")},
       {"Zero", 0},
       {"Neg", int64_t{-7}},
       {"Yes", true},
       {"No", false},
       {"Nil", Value()},
       {"Markup", "<a href='x'>&\"+</a>"},
       {"Inner", Value::Record("batchsystem.Inner", {{"Host", "n1"}, {"Port", 22}})}});
}

// Only three fields exist. Looking up any other field fails with "nest.Variables" in the message,
// as the ExecErrorNamesTheTemplate test checks. ConfigFilename is empty so that a field rendering
// to nothing can be checked.
Value taskVariables() {
  return Value::Record("nest.Variables",
                       {{"ConfigFilename", ""}, {"TaskID", 6}, {"TotalTaskNumber", 8}});
}

// The name becomes the gtest case name and must be unique and a valid identifier. The text is
// parsed as a template named "template", data is bound to ".", and want is the exact expected
// output.
struct RenderCase {
  std::string name;
  std::string text;
  Value data;
  std::string want;
};

class RenderTest : public testing::TestWithParam<RenderCase> {};

// Both Parse and Execute must succeed. ErrorText adds the failure message to the assertion output
// so a broken case shows why.
TEST_P(RenderTest, Renders) {
  const RenderCase& c = GetParam();
  Result<Template> t = Template::Parse("template", c.text);
  ASSERT_TRUE(t) << ErrorText(t);
  Result<std::string> got = t->Execute(c.data);
  ASSERT_TRUE(got) << ErrorText(got);
  EXPECT_EQ(*got, c.want);
}

// Worked cases: "Len" gives 8, the byte length of "sim_run1". "Index" on a string yields the byte
// as an integer, so 's' gives 115. and returns its first false argument or else the last one, and
// or returns its first true argument or else the last, so "{{or 0 \"\"}}" prints nothing. In
// "Print", a space goes between operands only when neither is a string, giving "1 2a3bctrue
// <nil>". Inside print, nil shows as "<nil>", whereas a bare nil action shows "<no value>". A
// piped value becomes the last argument, so "x" | print "a" gives "ax". "{{-3}}" is a number
// because a trim marker needs a blank after it.
INSTANTIATE_TEST_SUITE_P(
    GoTemplateTest, RenderTest,
    testing::Values(
        // Literal text and fields.
        RenderCase{"Empty", "", job(), ""},
        RenderCase{"LiteralTextUntouched", "line1\n  indented\t \n\n} {x}", job(),
                   "line1\n  indented\t \n\n} {x}"},
        RenderCase{"TextField", "#SBATCH -J {{.Name}}\n", job(), "#SBATCH -J sim_run1\n"},
        RenderCase{"IntField", "#SBATCH --nodes {{.Nodes}}", job(), "#SBATCH --nodes 2"},
        RenderCase{"NegativeInt", "{{.Neg}}", job(), "-7"},
        RenderCase{"Bools", "{{.Yes}} {{.No}}", job(), "true false"},
        RenderCase{"NilIsNoValue", "{{.Nil}}|{{.Nil.Deeper}}", job(), "<no value>|<no value>"},
        RenderCase{"ListAndRecord", "{{.ExtraFlags}} {{.Inner}}", job(),
                   "[--exclusive --mem=0] {n1 22}"},
        RenderCase{"NestedField", "{{.Inner.Host}}:{{.Inner.Port}}", job(), "n1:22"},
        RenderCase{"Dot", "<{{.}}>", Value("plain"), "<plain>"},
        RenderCase{"DollarIsTheData", "{{range .ExtraFlags}}{{$.Name}}{{.}};{{end}}", job(),
                   "sim_run1--exclusive;sim_run1--mem=0;"},
        RenderCase{"BlanksInsideActionsCarryNoMeaning", "{{  .Name\t}}{{\n.Nodes\n}}", job(),
                   "sim_run12"},
        // The job script's fragments.
        RenderCase{"ExtraFlagsTwo", "{{range .ExtraFlags}}#SBATCH {{.}}\n{{end}}", job(),
                   "#SBATCH --exclusive\n#SBATCH --mem=0\n"},
        RenderCase{"ExtraFlagsEmpty", "{{range .ExtraFlags}}#SBATCH {{.}}\n{{end}}", job("", {}),
                   ""},
        RenderCase{"AccountEmpty",
                   "{{ if ne .Account \"\"}}#SBATCH --account={{.Account}}{{end}}\n", job(""),
                   "\n"},
        RenderCase{"AccountSet", "{{ if ne .Account \"\"}}#SBATCH --account={{.Account}}{{end}}\n",
                   job("proj7"), "#SBATCH --account=proj7\n"},
        // Task arguments: plain text, nothing escaped.
        RenderCase{"TaskID", "--part={{.TaskID}}", taskVariables(), "--part=6"},
        RenderCase{"TotalTaskNumber", "{{.TotalTaskNumber}}", taskVariables(), "8"},
        RenderCase{"ConfigFilenameEmpty", "{{.ConfigFilename}}", taskVariables(), ""},
        RenderCase{"LessThanStays", "a < b", taskVariables(), "a < b"},
        RenderCase{"HtmlCommentStays", "x<!--y-->z", taskVariables(), "x<!--y-->z"},
        RenderCase{"BareLessThanStays", "a<b", taskVariables(), "a<b"},
        RenderCase{"InsertedTextNotEscaped", "{{.Markup}}", job(), "<a href='x'>&\"+</a>"},
        // Conditions.
        RenderCase{"IfElse", "{{if .Yes}}y{{else}}n{{end}}{{if .No}}y{{else}}n{{end}}", job(),
                   "yn"},
        RenderCase{"ElseIfChain", "{{if .No}}1{{else if .Zero}}2{{else if .Neg}}3{{else}}4{{end}}",
                   job(), "3"},
        RenderCase{"ElseIfFallsThrough", "{{if .No}}1{{else if .Zero}}2{{else}}4{{end}}", job(),
                   "4"},
        RenderCase{"Truthiness",
                   "{{if .Zero}}a{{end}}{{if .Empty}}b{{end}}{{if .Nil}}c{{end}}"
                   "{{if .No}}d{{end}}{{if \"\"}}e{{end}}{{if .Inner}}f{{end}}"
                   "{{if .Neg}}g{{end}}{{if .ExtraFlags}}h{{end}}{{if .Name}}i{{end}}",
                   job(), "fghi"},
        // Loops.
        RenderCase{"RangeElse", "{{range .Empty}}x{{else}}none{{end}}", job(), "none"},
        RenderCase{"RangeNilIsEmpty", "{{range .Nil}}x{{else}}none{{end}}", job(), "none"},
        RenderCase{
            "RangeRecords", "{{range .}}{{.Host}} {{end}}",
            Value::List({Value::Record("r", {{"Host", "a"}}), Value::Record("r", {{"Host", "b"}})}),
            "a b "},
        RenderCase{"With", "{{with .Inner}}{{.Host}}{{end}}{{with .Zero}}x{{else}}y{{end}}", job(),
                   "n1y"},
        RenderCase{"ElseWith", "{{with .Zero}}x{{else with .Name}}{{.}}{{end}}", job(), "sim_run1"},
        // Comments and trim markers.
        RenderCase{"Comment", "a{{/* a note\n over lines */}}b", job(), "ab"},
        RenderCase{"TrimmedComment", "a \n{{- /* c */ -}}\n b", job(), "ab"},
        RenderCase{"TrimMarkers", "a \t\n{{- .Name -}}\n  b", job(), "asim_run1b"},
        RenderCase{"TrimOnlyLeft", "x  {{- 23}} < {{45}}", job(), "x23 < 45"},
        RenderCase{"TrimBothSides", "{{23 -}} < {{- 45}}", job(), "23<45"},
        RenderCase{"MinusWithoutBlankIsANumber", "{{-3}}", job(), "-3"},
        // Functions.
        RenderCase{"Eq", "{{eq .Nodes 2}} {{eq .Name \"a\" \"sim_run1\"}} {{eq .Yes false}}", job(),
                   "true true false"},
        RenderCase{"Ne", "{{ne .Name \"\"}} {{ne 1 1}}", job(), "true false"},
        RenderCase{"Order",
                   "{{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1 2}} {{lt \"b\" \"a\"}}", job(),
                   "true true true false false"},
        RenderCase{"AndOr", "{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" \"x\"}} [{{or 0 \"\"}}]", job(),
                   "0 2 x []"},
        RenderCase{"AndShortCircuits", "{{and .No .Missing}} {{or .Yes .Missing}}", job(),
                   "false true"},
        RenderCase{"Not", "{{not .Empty}} {{not .Name}}", job(), "true false"},
        RenderCase{"Len", "{{len .ExtraFlags}} {{len .Name}} {{len .Empty}}", job(), "2 8 0"},
        RenderCase{"Index", "{{index .ExtraFlags 1}} {{index .Name 0}}", job(), "--mem=0 115"},
        RenderCase{"Print", "{{print 1 2 \"a\" 3 \"b\" \"c\" .Yes .Nil}}", job(),
                   "1 2a3bctrue <nil>"},
        RenderCase{"Pipelines", "{{.Name | len}} {{.Nodes | eq 2}} {{\"x\" | print \"a\"}}", job(),
                   "8 true ax"},
        RenderCase{"Parentheses",
                   "{{if and (eq .Nodes 2) (ne .Partition \"\")}}ok{{end}} {{(.Inner).Host}}",
                   job(), "ok n1"},
        RenderCase{"FunctionAsArgument", "{{not (len .Empty)}}", job(), "true"},
        // Literals.
        RenderCase{"StringEscapes", "{{\"t\\tn\\n\\x41\\u00e9\\101\\\"\\\\\"}}", job(),
                   "t\tn\nA\u00e9A\"\\"},
        RenderCase{"RawString", "{{`a\\n{{b}}`}}", job(), "a\\n{{b}}"},
        RenderCase{"CharConstant", "{{'a'}} {{'\\n'}}", job(), "97 10"},
        RenderCase{"Integers", "{{0x1F}} {{-5}} {{+5}} {{1_000}} {{0o17}} {{017}} {{0b101}}", job(),
                   "31 -5 5 1000 15 15 5"},
        RenderCase{"NilLiteralInPrint", "{{print nil}}", job(), "<nil>"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

// The header matches a batch job script. With job(), Account and Email are empty, so their guarded
// lines leave only the newline. The range emits one #SBATCH line per extra flag, and the newline
// after {{end}} gives the final blank line.
TEST(GoTemplateTest, SlurmHeaderTemplate) {
  const std::string header =
      "#!/bin/bash -l\n"
      "#SBATCH -J {{.Name}}\n"
      "#SBATCH -o {{.OutputFile}}\n"
      "#SBATCH -e {{.ErrorFile}}\n"
      "{{ if ne .Account \"\"}}#SBATCH --account={{.Account}}{{end}}\n"
      "{{ if ne .Partition \"\"}}#SBATCH --partition={{.Partition}}{{end}}\n"
      "#SBATCH --mail-type=ALL\n"
      "{{ if ne .Email \"\"}}#SBATCH --mail-user={{.Email}}{{end}}\n"
      "#SBATCH --nodes {{.Nodes}}\n"
      "#SBATCH --ntasks-per-node {{.TasksPerNode}}\n"
      "#SBATCH --time={{.Walltime}}\n"
      "{{range .ExtraFlags}}#SBATCH {{.}}\n"
      "{{end}}\n";
  // Pins the literal's length, so an accidental edit of the header text fails here rather than as
  // a confusing output diff.
  ASSERT_EQ(header.size(), 440u);
  Result<Template> t = Template::Parse("template", header);
  ASSERT_TRUE(t) << ErrorText(t);
  Result<std::string> got = t->Execute(job());
  ASSERT_TRUE(got) << ErrorText(got);
  EXPECT_EQ(*got,
            "#!/bin/bash -l\n"
            "#SBATCH -J sim_run1\n"
            "#SBATCH -o sim_run1.out\n"
            "#SBATCH -e sim_run1.err\n"
            "\n"
            "#SBATCH --partition=gpu\n"
            "#SBATCH --mail-type=ALL\n"
            "\n"
            "#SBATCH --nodes 2\n"
            "#SBATCH --ntasks-per-node 4\n"
            "#SBATCH --time=01:30:00\n"
            "#SBATCH --exclusive\n"
            "#SBATCH --mem=0\n"
            "\n");
}

// A copy and its original each execute with their own data, and running one leaves the other's
// result unchanged.
TEST(GoTemplateTest, TemplateIsReusableAndCopyable) {
  Result<Template> t = Template::Parse("args", "--part={{.TaskID}}");
  ASSERT_TRUE(t) << ErrorText(t);
  const Template copy = *t;
  EXPECT_EQ(copy.name(), "args");
  // Expecting empty error text checks that the run succeeded without comparing its output.
  EXPECT_EQ(ErrorText(t->Execute(taskVariables())), "");
  // The record carries only TaskID. That is enough, because execution looks up only the fields the
  // template actually names.
  EXPECT_EQ(*copy.Execute(Value::Record("nest.Variables", {{"TaskID", 0}})), "--part=0");
  EXPECT_EQ(*t->Execute(taskVariables()), "--part=6");
}

// The want field is the full message, including the "template: NAME:LINE:" prefix, because callers
// see it verbatim.
struct ErrorCase {
  std::string text;
  std::string want;
};

class ParseErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, Fails) {
  const ErrorCase& c = GetParam();
  Result<Template> t = Template::Parse("template", c.text);
  // If parsing unexpectedly succeeds, the offending text is printed so the failing case can be
  // identified.
  ASSERT_FALSE(t) << "parsed: " << c.text;
  EXPECT_EQ(t.error().message(), c.want) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    GoTemplateTest, ParseErrorTest,
    testing::Values(
        ErrorCase{"{{.TaskID", "template: template:1: unclosed action"},
        ErrorCase{"--part={{.TaskID}", "template: template:1: bad character U+007D '}'"},
        ErrorCase{"a\n{{.A\n\n", "template: template:4: unclosed action started at template:2"},
        ErrorCase{"{{if .A}}\nx\ny", "template: template:3: unexpected EOF"},
        ErrorCase{"{{range .A}}{{else}}", "template: template:1: unexpected EOF"},
        ErrorCase{"x\n{{end}}", "template: template:2: unexpected {{end}}"},
        ErrorCase{"{{else}}", "template: template:1: unexpected {{else}}"},
        ErrorCase{"{{else if .A}}", "template: template:1: unexpected {{else}}"},
        ErrorCase{"{{if .A}}{{else}}{{else}}{{end}}",
                  "template: template:1: expected end; found {{else}}"},
        ErrorCase{"{{end x}}", "template: template:1: unexpected \"x\" in end"},
        ErrorCase{"{{foo .A}}", "template: template:1: function \"foo\" not defined"},
        ErrorCase{"\n{{printf \"%d\" 1}}", "template: template:2: function \"printf\" not defined"},
        ErrorCase{"{{}}", "template: template:1: missing value for command"},
        ErrorCase{"{{- }}", "template: template:1: missing value for command"},
        ErrorCase{"{{if}}{{end}}", "template: template:1: missing value for if"},
        ErrorCase{"{{range}}{{end}}", "template: template:1: missing value for range"},
        ErrorCase{"{{with}}{{end}}", "template: template:1: missing value for with"},
        ErrorCase{"{{.A | 3}}", "template: template:1: non executable command in pipeline stage 2"},
        ErrorCase{"{{.A , .B}}", "template: template:1: unexpected \",\" in operand"},
        ErrorCase{"{{if .A}}{{.B : 1}}", "template: template:1: expected :="},
        ErrorCase{"{{.B := 1}}", "template: template:1: unexpected \":=\" in operand"},
        ErrorCase{"{{.A \"b}}", "template: template:1: unterminated quoted string"},
        ErrorCase{"{{`abc}}", "template: template:1: unterminated raw quoted string"},
        ErrorCase{"{{'a}}", "template: template:1: unterminated character constant"},
        ErrorCase{"{{'ab'}}", "template: template:1: malformed character constant: 'ab'"},
        ErrorCase{"{{\"\\q\"}}", "template: template:1: invalid syntax"},
        ErrorCase{"{{/* abc }}", "template: template:1: unclosed comment"},
        ErrorCase{"{{/* a */ .X}}", "template: template:1: comment ends before closing delimiter"},
        ErrorCase{"{{(.A}}", "template: template:1: unclosed left paren"},
        ErrorCase{"{{.A)}}", "template: template:1: unexpected right paren"},
        ErrorCase{"{{3x}}", "template: template:1: bad number syntax: \"3x\""},
        ErrorCase{"{{1+2}}", "template: template:1: bad number syntax: \"1+2\""},
        ErrorCase{"{{1.5}}", "template: template:1: illegal number syntax: \"1.5\""},
        ErrorCase{"{{9223372036854775808}}",
                  "template: template:1: illegal number syntax: \"9223372036854775808\""},
        ErrorCase{"{{.A#}}", "template: template:1: bad character U+0023 '#'"},
        ErrorCase{"{{\x01}}", "template: template:1: unrecognized character in action: U+0001"},
        ErrorCase{"{{$x}}", "template: template:1: undefined variable \"$x\""},
        ErrorCase{"{{\"a\".B}}", "template: template:1: unexpected . after term \"\\\"a\\\"\""},
        ErrorCase{"{{if .A}}{{else}}{{end}}{{if}}", "template: template:1: missing value for if"},
        ErrorCase{"{{.A \"0123456789abc\" =}}",
                  "template: template:1: unexpected \"=\" in operand"},
        ErrorCase{"{{if 1 end}}", "template: template:1: unexpected <end> in operand"}));

// 150 levels exceed both caps, while 50 levels stay within them and must still work. A cap that is
// too low or too high therefore breaks one half of this test.
TEST(GoTemplateTest, DeepNestingIsCapped) {
  std::string blocks;
  for (int i = 0; i < 150; ++i) blocks += "{{if 1}}";
  for (int i = 0; i < 150; ++i) blocks += "{{end}}";
  EXPECT_EQ(ErrorText(Template::Parse("template", blocks)),
            "template: template:1: max nesting depth exceeded");

  std::string chain = "{{if 0}}";
  // A chain of 150 else-if branches also hits the block cap, so else-if chains count as nesting,
  // not as siblings.
  for (int i = 0; i < 150; ++i) chain += "{{else if 0}}";
  chain += "{{end}}";
  EXPECT_EQ(ErrorText(Template::Parse("template", chain)),
            "template: template:1: max nesting depth exceeded");

  // Parentheses inside one action are limited by the separate expression-depth cap, which has its
  // own message.
  const std::string parens = "{{" + std::string(150, '(') + "1" + std::string(150, ')') + "}}";
  EXPECT_EQ(ErrorText(Template::Parse("template", parens)),
            "template: template:1: max expression depth exceeded");

  // Nesting within the cap parses and runs.
  std::string ok;
  // These parentheses are literal text between actions and are copied to the output. The inner
  // action's 50 parentheses only group the operand and print nothing, so the expected output is 50
  // "(", then 7, then 50 ")".
  for (int i = 0; i < 50; ++i) ok += "{{if 1}}(";
  ok += "{{" + std::string(50, '(') + "7" + std::string(50, ')') + "}}";
  for (int i = 0; i < 50; ++i) ok += "){{end}}";
  Result<Template> t = Template::Parse("template", ok);
  ASSERT_TRUE(t) << ErrorText(t);
  EXPECT_EQ(*t->Execute(Value()), std::string(50, '(') + "7" + std::string(50, ')'));
}

TEST(GoTemplateTest, UnclosedInputNeverHangs) {
  // Every prefix of a template is either valid or fails with an error.
  const std::string text =
      "a{{- if and (eq .X \"s\\\"\") (ne 1 2) -}} {{range .L}}{{.}}{{else}}{{/* c */}}{{end}}"
      "{{else}}{{`raw`}}{{'c'}}{{end}}";
  for (size_t n = 0; n <= text.size(); ++n) {
    Result<Template> t = Template::Parse("template", text.substr(0, n));
    // Only the complete text is required to parse. Shorter prefixes, such as "a" alone, may
    // legitimately succeed too.
    if (n == text.size()) {
      EXPECT_TRUE(t) << ErrorText(t);
    } else if (!t) {
      EXPECT_TRUE(t.error().message().starts_with("template: template:1: ")) << ErrorText(t);
    }
  }
}

class ExecErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ExecErrorTest, Fails) {
  const ErrorCase& c = GetParam();
  Result<Template> t = Template::Parse("template", c.text);
  ASSERT_TRUE(t) << ErrorText(t);
  Result<std::string> got = t->Execute(job());
  // If execution unexpectedly succeeds, the rendered text is printed to show what came out.
  ASSERT_FALSE(got) << "rendered: " << *got;
  EXPECT_EQ(got.error().message(), c.want) << c.text;
}

// COL is the byte offset from 0 to the part that failed. Field errors point at the failing field
// in a chain: in "{{.Name.X}}", 7 is where ".X" starts. Comparison errors point at the function
// name, and range errors at the range's pipeline. The quoted action is cut to 20 bytes plus "...".
// Arity errors from ne, len and and quote only the function name, while eq's own argument check
// quotes the whole command. A piped value counts as an argument, so ".Name | .Nodes" fails at
// .Nodes, column 10.
INSTANTIATE_TEST_SUITE_P(
    GoTemplateTest, ExecErrorTest,
    testing::Values(
        ErrorCase{"{{.Foo}}",
                  "template: template:1:2: executing \"template\" at <.Foo>: "
                  "can't evaluate field Foo in type batchsystem.Job"},
        ErrorCase{"line\n  {{.Inner.Missing}}",
                  "template: template:2:10: executing \"template\" at <.Inner.Missing>: "
                  "can't evaluate field Missing in type batchsystem.Inner"},
        ErrorCase{"{{.Name.X}}",
                  "template: template:1:7: executing \"template\" at <.Name.X>: "
                  "can't evaluate field X in type string"},
        ErrorCase{"{{range .ExtraFlags}}{{.Host}}{{end}}",
                  "template: template:1:23: executing \"template\" at <.Host>: "
                  "can't evaluate field Host in type string"},
        ErrorCase{"{{ if ne .Nodes \"\"}}x{{end}}",
                  "template: template:1:6: executing \"template\" at <ne .Nodes \"\">: "
                  "error calling ne: incompatible types for comparison"},
        ErrorCase{"{{lt .Yes .No}}",
                  "template: template:1:2: executing \"template\" at <lt .Yes .No>: "
                  "error calling lt: invalid type for comparison"},
        ErrorCase{"{{eq .ExtraFlags .ExtraFlags}}",
                  "template: template:1:2: executing \"template\" at <eq .ExtraFlags .Extr...>: "
                  "error calling eq: invalid type for comparison"},
        ErrorCase{"{{eq 1}}",
                  "template: template:1:2: executing \"template\" at <eq 1>: "
                  "error calling eq: missing argument for comparison"},
        ErrorCase{"{{ne 1}}",
                  "template: template:1:2: executing \"template\" at <ne>: "
                  "wrong number of args for ne: want 2 got 1"},
        ErrorCase{"{{len}}",
                  "template: template:1:2: executing \"template\" at <len>: "
                  "wrong number of args for len: want 1 got 0"},
        ErrorCase{"{{and}}",
                  "template: template:1:2: executing \"template\" at <and>: "
                  "wrong number of args for and: want at least 1 got 0"},
        ErrorCase{"{{len .Nodes}}",
                  "template: template:1:2: executing \"template\" at <len .Nodes>: "
                  "error calling len: len of type int64"},
        ErrorCase{"{{index .ExtraFlags 5}}",
                  "template: template:1:2: executing \"template\" at <index .ExtraFlags 5>: "
                  "error calling index: index out of range: 5"},
        ErrorCase{"{{index .Inner 0}}",
                  "template: template:1:2: executing \"template\" at <index .Inner 0>: "
                  "error calling index: can't index item of type batchsystem.Inner"},
        ErrorCase{"{{range .Name}}x{{end}}",
                  "template: template:1:8: executing \"template\" at <{{range .Name}}x{{en...>: "
                  "range can't iterate over sim_run1"},
        ErrorCase{"{{range 3}}{{.}}{{end}}",
                  "template: template:1:8: executing \"template\" at <{{range 3}}{{.}}{{en...>: "
                  "range can't iterate over 3"},
        ErrorCase{"{{.Name 1}}",
                  "template: template:1:2: executing \"template\" at <.Name>: "
                  "Name has arguments but cannot be invoked as function"},
        ErrorCase{"{{.Name | .Nodes}}",
                  "template: template:1:10: executing \"template\" at <.Nodes>: "
                  "Nodes has arguments but cannot be invoked as function"},
        ErrorCase{"{{. 1}}",
                  "template: template:1:2: executing \"template\" at <.>: "
                  "can't give argument to non-function ."},
        ErrorCase{"{{nil}}",
                  "template: template:1:2: executing \"template\" at <nil>: nil is not a command"},
        ErrorCase{"{{if .Yes}}{{with .Inner}}{{.Name}}{{end}}{{end}}",
                  "template: template:1:28: executing \"template\" at <.Name>: "
                  "can't evaluate field Name in type batchsystem.Inner"}));

// The template name appears twice in every execution message: after "template:" and in executing
// "...".
TEST(GoTemplateTest, ExecErrorNamesTheTemplate) {
  Result<Template> t = Template::Parse("template", "{{.Foo}}");
  ASSERT_TRUE(t) << ErrorText(t);
  EXPECT_EQ(ErrorText(t->Execute(taskVariables())),
            "template: template:1:2: executing \"template\" at <.Foo>: "
            "can't evaluate field Foo in type nest.Variables");

  Result<Template> other = Template::Parse("job", "\n{{.X}}");
  ASSERT_TRUE(other) << ErrorText(other);
  EXPECT_EQ(ErrorText(other->Execute(Value(int64_t{3}))),
            "template: job:2:2: executing \"job\" at <.X>: can't evaluate field X in type int64");
  // Parse errors use the same template name, but they carry only a line.
  EXPECT_EQ(ErrorText(Template::Parse("job", "{{")), "template: job:1: unclosed action");
}

// Without an explicit type name, a list is named "[]" plus its elements' type when all elements
// share one. Empty or mixed lists fall back to "[]interface {}". An explicit name always wins,
// even for an empty list.
TEST(GoTemplateTest, ListTypeNames) {
  EXPECT_EQ(Value::List({"a", "b"}).TypeName(), "[]string");
  EXPECT_EQ(Value::List({}).TypeName(), "[]interface {}");
  EXPECT_EQ(Value::List({1, "b"}).TypeName(), "[]interface {}");
  EXPECT_EQ(Value::List({}, "[]string").TypeName(), "[]string");
}

}  // namespace
}  // namespace varlo::platform::gotemplate

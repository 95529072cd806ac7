// The command line as a user types it: each form and option of the
// command-line macro, its messages and exit statuses, the initialization
// commands, the memory of the last file, and the commands that reach the
// system (EG, EI through the MUNG form). Every run is the real program in a
// scratch directory of its own with an environment of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Stands for the file that remembers the directory's last file: under
// the state directory of HOME (the scratch directory itself), named by
// the directory's physical path with "%", "/" and control bytes escaped.
const std::string kMemory = "<memory>";

std::string MemoryFileName(const std::string& directory) {
  std::string name;
  for (const char c : directory) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '%' || byte == '/' || byte < 0x20 || byte == 0x7f) {
      static const char kHex[] = "0123456789ABCDEF";
      name += {'%', kHex[byte >> 4], kHex[byte & 15]};
    } else {
      name += c;
    }
  }
  return name;
}

std::string MemoryPath(const ScratchDirectory& s) {
  return ".local/state/kuv/memory/" + MemoryFileName(fs::canonical(s.path()).string());
}

// A file's content, or "<missing>".
std::string Content(const ScratchDirectory& s, const std::string& name) {
  return s.Read(name == kMemory ? MemoryPath(s) : name).value_or("<missing>");
}

void WriteFile(const ScratchDirectory& s, const std::string& name, const std::string& content) {
  if (name == kMemory) {
    fs::create_directories(s.Path(fs::path(MemoryPath(s)).parent_path()));
    fs::permissions(s.Path(".local"), fs::perms::owner_all);
    fs::permissions(s.Path(".local/state/kuv"), fs::perms::owner_all);
    fs::permissions(s.Path(".local/state/kuv/memory"), fs::perms::owner_all);
    s.Write(MemoryPath(s), content, 0600);
  } else {
    s.Write(name, content);
  }
}

// A link to kuv under another name, as "make" or "mung".
std::string LinkKuv(const ScratchDirectory& s, const std::string& name) {
  fs::create_symlink(KUV_BINARY, s.Path(name));
  return s.Path(name);
}

RunResult RunIn(const ScratchDirectory& s, std::vector<std::string> args, const std::string& keys,
                std::vector<std::string> environment = {}, const std::string& program = "") {
  ProgramRun run;
  run.program = program;
  run.args = std::move(args);
  run.directory = s.path();
  environment.push_back("PATH=/usr/bin:/bin");
  environment.push_back("HOME=" + s.path());
  run.environment = std::move(environment);
  run.keys = keys;
  return RunProgram(run);
}

struct FormCase {
  const char* name;
  const char* program;  // "" for kuv, else a link of that name
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::map<std::string, std::string> files;  // before the run (mode 0600)
  std::string keys;
  std::string transcript;
  int status;
  std::map<std::string, std::string> after;  // "<missing>" for a file that must not exist
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

const std::string kNotes = "hello\nworld\n";

// clang-format off
const FormCase kFormCases[] = {
    {"NoArgumentsNoMemory", "", {}, {}, {}, "Z=\x1b\x1b", "*Z=$$\n0\n", 0,
     {{kMemory, ""}}},
    {"EditsAndRemembers", "", {"notes.txt"}, {}, {{"notes.txt", kNotes}}, "HT\x1b\x1b",
     "*HT$$\nhello\nworld\n", 0, {{kMemory, "notes.txt"}}},
    {"WholeEditWithBackup", "", {"notes.txt"}, {}, {{"notes.txt", kNotes}},
     "ZJItail\n\x1b EX\x1b\x1b", "*ZJItail\n$ EX$$\n", 0,
     {{"notes.txt", kNotes + "tail\n"}, {"notes.txt.bak", kNotes}}},
    {"RemembersInTheVariable", "", {"notes.txt"}, {"KUV$MEMORY=other"}, {{"notes.txt", kNotes}},
     ":EGMEM\x1b\x1b" "HKG*HT\x1b\x1b", "*:EGMEM$$\n*HKG*HT$$\nnotes.txt\n", 0,
     {{kMemory, "<missing>"}}},
    {"RemembersInTheNamedFile", "", {"notes.txt"}, {"KUV$MEMORY=$mem"}, {{"notes.txt", kNotes}},
     "", "", 0, {{"mem", "notes.txt"}, {kMemory, "<missing>"}}},
    {"OpensTheRememberedFile", "", {}, {}, {{"notes.txt", kNotes}, {kMemory, "notes.txt\nmore"}},
     "HT\x1b\x1b", "Editing file \"notes.txt\"\n*HT$$\nhello\nworld\n", 0, {}},
    {"OpensTheFileTheVariableNames", "", {}, {"KUV$MEMORY=notes.txt"}, {{"notes.txt", kNotes}},
     "0,5T\x1b\x1b", "Editing file \"notes.txt\"\n*0,5T$$\nhello\n", 0, {}},
    {"OpensTheFileTheMemoryFileNames", "", {}, {"KUV$MEMORY=$mem"},
     {{"notes.txt", kNotes}, {"mem", "notes.txt\n"}}, "",
     "Editing file \"notes.txt\"\n", 0, {}},
    {"RememberedFileGone", "", {}, {}, {{kMemory, "gone.txt"}}, "",
     "Editing file \"gone.txt\"\n%Can't find file \"gone.txt\"\n%Ignoring KUV's memory\n",
     0, {{kMemory, ""}, {"gone.txt", "<missing>"}}},
    {"NoMemoryIgnoresIt", "", {"-nomemory"}, {}, {{"notes.txt", kNotes}, {kMemory, "notes.txt"}},
     "Z=\x1b\x1b", "*Z=$$\n0\n", 0, {}},
    {"CreatesANewFile", "", {"new.txt"}, {}, {}, "Iabc\x1b EX\x1b\x1b",
     "%Can't find file \"new.txt\"\n%Creating new file\n*Iabc$ EX$$\n", 0,
     {{"new.txt", "abc"}, {kMemory, "new.txt"}}},
    {"NoCreate", "", {"-nocreate", "zzz"}, {}, {}, "", "?Can't find file \"zzz\"?\n", 1,
     {{"zzz", "<missing>"}, {kMemory, "<missing>"}}},
    {"NameWithSpaces", "", {"my notes.txt"}, {}, {{"my notes.txt", kNotes}}, "0,5T\x1b\x1b",
     "*0,5T$$\nhello\n", 0, {{kMemory, "my notes.txt"}}},
    // In a name with spaces, what follows a space is no option and no +n.
    {"QuotedNameHoldsNoOptions", "", {"my -nocreate -in +2.txt"}, {}, {{"my -nocreate -in +2.txt", kNotes}},
     "0,5T\x1b\x1b", "*0,5T$$\nhello\n", 0, {{kMemory, "my -nocreate -in +2.txt"}}},
    {"OptionAfterAQuotedName", "", {"a -in b.txt", "-in", "+2"}, {}, {{"a -in b.txt", kNotes}}, ".=\x1b\x1b",
     "*.=$$\n6\n", 0, {{kMemory, "<missing>"}}},
    // No backup can be written beside a file of /proc: it is read only.
    // "--" ends the options: the words after it are names, whatever they
    // begin with; it goes itself. A "--" in a quoted name stays.
    {"DoubleDashEndsTheOptions", "", {"-nomemory", "--", "-notes.txt"}, {}, {{"-notes.txt", kNotes}},
     "0,5T\x1b\x1b", "*0,5T$$\nhello\n", 0, {{kMemory, "<missing>"}}},
    {"OptionAfterDoubleDashIsAName", "", {"--", "-nopage"}, {}, {}, "EZ=\x1b\x1b",
     "%Can't find file \"-nopage\"\n%Creating new file\n*EZ=$$\n0\n", 0,
     {{kMemory, "-nopage"}}},
    {"LineNumberAfterDoubleDashIsAName", "", {"+2", "--", "+3"}, {}, {{"+3", "1\n2\n3\n"}}, ".=\x1b\x1b",
     "*.=$$\n2\n", 0, {{kMemory, "+3"}}},
    {"DoubleDashAloneUsesTheMemory", "", {"--"}, {}, {{"notes.txt", kNotes}, {kMemory, "notes.txt"}},
     "", "Editing file \"notes.txt\"\n", 0, {}},
    {"SecondDoubleDashIsAName", "", {"--", "--"}, {}, {{"--", kNotes}}, "0,5T\x1b\x1b",
     "*0,5T$$\nhello\n", 0, {{kMemory, "--"}}},
    {"DoubleDashInAQuotedName", "", {"a -- -in"}, {}, {{"a -- -in", kNotes}}, "0,5T\x1b\x1b",
     "*0,5T$$\nhello\n", 0, {{kMemory, "a -- -in"}}},
    {"TwoNamesAfterDoubleDash", "", {"--", "a", "b"}, {}, {},
     "", "?Only one file can be edited at a time?\n", 2, {{"ab", "<missing>"}}},
    {"OutEqualsInAfterDoubleDash", "", {"--", "-out=-in"}, {}, {{"-in", kNotes}}, "EX\x1b\x1b",
     "*EX$$\n", 0, {{"-out", kNotes}}},
    {"MakeAfterDoubleDash", "make", {"--", "-x"}, {}, {}, "EX\x1b\x1b", "*EX$$\n", 0,
     {{"-x", ""}}},
    // The init commands see the line as typed; the options end at the "--"
    // of the line they leave.
    {"InitSeesTheDoubleDash", "", {"--", "-a"}, {"KUV$INIT=ZJIb\x1b"}, {{"-ab", kNotes}},
     "0,5T\x1b\x1b", "*0,5T$$\nhello\n", 0, {{kMemory, "-ab"}}},
    {"ReadOnlyWhereNoBackupCanBeWritten", "", {"-nomemory", "/proc/version"}, {}, {}, "0,5T\x1b\x1b",
     "%Can't write to file -- opening for input only\n*0,5T$$\nLinux\n", 0, {}},
    {"OnlyOneFile", "", {"a.txt", "b.txt"}, {}, {},
     "", "?Only one file can be edited at a time?\n", 2,
     {{"a.txt", "<missing>"}, {"b.txt", "<missing>"}, {"ab.txt", "<missing>"}}},
    {"HyphenInANameIsNoOption", "", {"my-noini-file"}, {}, {{"my-noini-file", kNotes}},
     "0,5T\x1b\x1b", "*0,5T$$\nhello\n", 0, {}},
    {"OptionTailKeepsTheRest", "", {"-noinix"}, {}, {{"x", kNotes}}, "0,5T\x1b\x1b",
     "*0,5T$$\nhello\n", 0, {}},
    {"InspectDoesNotRemember", "", {"-inspect", "notes.txt"}, {}, {{"notes.txt", kNotes}},
     "0,5T\x1b\x1b", "*0,5T$$\nhello\n", 0, {{kMemory, "<missing>"}}},
    {"InspectAbbreviated", "", {"notes.txt", "-IN"}, {}, {{"notes.txt", kNotes}}, "", "", 0,
     {{kMemory, "<missing>"}}},
    {"InspectTheRememberedFile", "", {"-inspect"}, {}, {{"notes.txt", kNotes}, {kMemory, "notes.txt"}},
     "", "Inspecting file \"notes.txt\"\n", 0, {}},
    {"InspectNothing", "", {"-inspect"}, {}, {}, "", "?How can I inspect nothing?\n", 2, {}},
    {"InspectMissing", "", {"-inspect", "zzz"}, {}, {}, "", "?Can't find file \"zzz\"?\n", 1, {}},
    {"OutEqualsIn", "", {"out.txt", "=", "in.txt"}, {}, {{"in.txt", kNotes}}, "EX\x1b\x1b",
     "*EX$$\n", 0, {{"out.txt", kNotes}, {"in.txt", kNotes}, {kMemory, "out.txt"}}},
    {"OutEqualsInQuoted", "", {"out file", "=", "in file"}, {}, {{"in file", kNotes}}, "EX\x1b\x1b",
     "*EX$$\n", 0, {{"out file", kNotes}, {kMemory, "out file"}}},
    // An "=" in a name with spaces is part of the name.
    {"QuotedNameWithAnEqualsSign", "", {"a b=c"}, {}, {{"a b=c", kNotes}}, "0,5T\x1b\x1b",
     "*0,5T$$\nhello\n", 0, {{kMemory, "a b=c"}}},
    {"OutEqualsMissingIn", "", {"out.txt=zzz"}, {}, {}, "", "?Can't find file \"zzz\"?\n", 1,
     {{"out.txt", "<missing>"}}},
    {"LineNumber", "", {"+3", "lines"}, {}, {{"lines", "1\n2\n3\n4\n"}}, ".= EZ=\x1b\x1b",
     "*.= EZ=$$\n4\n128\n", 0, {}},
    // Past the last line: the start of the last line, whether or not a
    // line feed ends it; an empty file stays at its start.
    {"LineBeyondTheEnd", "", {"+7", "lines"}, {}, {{"lines", "1\n2\n3\n4\n5\n"}}, ".=\x1b\x1b",
     "*.=$$\n8\n", 0, {}},
    {"LineBeyondAnUnendedLastLine", "", {"lines", "+9"}, {}, {{"lines", "1\n22"}}, ".=\x1b\x1b",
     "*.=$$\n2\n", 0, {}},
    {"LineOfAnEmptyFile", "", {"lines", "+2"}, {}, {{"lines", ""}}, ".=\x1b\x1b",
     "*.=$$\n0\n", 0, {}},
    {"TheLastLineItself", "", {"lines", "+5"}, {}, {{"lines", "1\n2\n3\n4\n5\n"}}, ".=\x1b\x1b",
     "*.=$$\n8\n", 0, {}},
    {"PageAndRenameBits", "", {"-nopage", "-norename", "lines"}, {}, {{"lines", "1\f2\n"}},
     "EZ= Z=\x1b\x1b", "*EZ= Z=$$\n130\n4\n", 0, {}},
    {"Scroll", "", {"lines", "-scroll:5"}, {}, {{"lines", "1\n"}}, "",
     "%Your terminal is not an interactive scope\n", 0, {}},
    {"Moxpad", "", {"x", "-moxpad"}, {}, {}, "",
     "The MOXPAD command line option is not supported by KUV\n", 2, {}},
    {"Find", "", {"-find", "x"}, {}, {}, "",
     "The /FIND command line option is not supported by KUV\n", 2, {}},
    // A word that begins with "-" and is no option is refused by name
    // (status 2, a usage error): no file is made, nothing is remembered.
    {"UnknownOption", "", {"-x"}, {}, {}, "", "?Unknown option \"-x\": see kuv --help, or put \"--\" before a file name that begins with \"-\"\n", 2,
     {{"-x", "<missing>"}, {kMemory, "<missing>"}}},
    {"UnknownLongOption", "", {"--bogus", "notes.txt"}, {}, {{"notes.txt", kNotes}}, "", "?Unknown option \"--bogus\": see kuv --help, or put \"--\" before a file name that begins with \"-\"\n", 2,
     {{"notes.txt.bak", "<missing>"}, {kMemory, "<missing>"}}},
    {"UnknownOptionNamedLikeHelp", "", {"-help"}, {}, {}, "", "?Unknown option \"-help\": see kuv --help, or put \"--\" before a file name that begins with \"-\"\n", 2, {{"-help", "<missing>"}}},
    {"UnknownOptionAfterTheName", "", {"-nopage", "notes.txt", "-zz"}, {}, {{"notes.txt", kNotes}}, "", "?Unknown option \"-zz\": see kuv --help, or put \"--\" before a file name that begins with \"-\"\n",
     2, {{kMemory, "<missing>"}}},
    {"MakeUnknownOption", "make", {"-x"}, {}, {}, "", "?Unknown option \"-x\": see kuv --help, or put \"--\" before a file name that begins with \"-\"\n", 2, {{"-x", "<missing>"}}},
    {"MungLeavesTheScriptsWords", "mung", {"script", "-x"}, {}, {{"script.kuv", "HT\x1b\x1b"}}, "",
     "-x\n", 0, {}},
    // +n takes digits alone.
    {"LineNumberOfLetters", "", {"+abc", "notes.txt"}, {}, {{"notes.txt", kNotes}}, "",
     "?Invalid line number \"+abc\"?\n", 2, {{kMemory, "<missing>"}}},
    {"LineNumberWithATail", "", {"notes.txt", "+12x"}, {}, {{"notes.txt", kNotes}}, "",
     "?Invalid line number \"+12x\"?\n", 2, {}},
    {"LineNumberMissing", "", {"+", "notes.txt"}, {}, {{"notes.txt", kNotes}}, "",
     "?Invalid line number \"+\"?\n", 2, {}},
    {"LineNumberNegative", "", {"+-3", "notes.txt"}, {}, {{"notes.txt", kNotes}}, "",
     "?Invalid line number \"+-3\"?\n", 2, {}},
    {"MakeNothing", "make", {}, {}, {}, "", "?How can I MAKE nothing?\n", 2, {}},
    {"MakeLove", "make", {"love"}, {}, {}, "EX\x1b\x1b", "Not war?\n*EX$$\n", 0,
     {{"love", ""}, {kMemory, "love"}}},
    {"MakeOnlyOneFile", "make", {"a.txt", "b.txt"}, {}, {}, "",
     "?Only one file can be edited at a time?\n", 2, {{"a.txtb.txt", "<missing>"}}},
    {"MakeOverwrites", "make", {"notes.txt"}, {}, {{"notes.txt", kNotes}}, "Inew\x1b EX\x1b\x1b",
     "% Superseding existing file\n*Inew$ EX$$\n", 0, {{"notes.txt", "new"}}},
    {"Mung", "mung", {"script", "the", "rest"}, {},
     {{"script.kuv", "HT\x1b\x1b" "13^T10^T Z=\x1b\x1b"}}, "",
     "the rest\r\n8\n", 0, {}},
    {"AtSignIsMung", "", {"@", "sub/script.kuv,x", "y"}, {}, {{"sub/script.kuv", "HT\x1b\x1b"}}, "",
     "x y\n", 0, {}},
    {"MungCommaInBracketsStaysInTheName", "mung", {"s[a,b],x", "y"}, {}, {{"s[a,b].kuv", "HT\x1b\x1b"}},
     "", "x y\n", 0, {}},
    {"MungCommaAfterTheSpace", "mung", {"script", ",x", "y"}, {}, {{"script.kuv", "HT\x1b\x1b"}}, "",
     "x y\n", 0, {}},
    // A script that fails ends at the end of the keys with status 1, its
    // file untouched; one that leaves with EX ends with status 0.
    {"MungScriptFails", "", {"@", "fix", "notes.txt"}, {},
     {{"notes.txt", kNotes}, {"fix.kuv", "HXF HK @EB/^EQF/ Y @FS/nowhere/x/ EX"}}, "",
     "?SRH   Search failure \"nowhere\"\n", 1,
     {{"notes.txt", kNotes}, {"notes.txt.bak", "<missing>"}}},
    {"MungScriptSucceeds", "", {"@", "fix", "notes.txt"}, {},
     {{"notes.txt", kNotes}, {"fix.kuv", "HXF HK @EB/^EQF/ Y @FS/world/there/ EX"}}, "", "", 0,
     {{"notes.txt", "hello\nthere\n"}, {"notes.txt.bak", kNotes}}},
    // After "--" the rest of the line reaches the script as it is.
    {"MungRestAfterDoubleDash", "mung", {"script", "--", "-nopage", "+2"}, {},
     {{"script.kuv", "HT\x1b\x1b" "13^T10^T EZ=\x1b\x1b"}}, "", "-nopage +2\r\n0\n", 0, {}},
    {"MungScriptNameAfterDoubleDash", "mung", {"--", "-s", "x"}, {}, {{"-s.kuv", "HT\x1b\x1b"}}, "",
     "x\n", 0, {}},
    {"MungNothing", "mung", {}, {}, {}, "", "?How can I MUNG nothing?\n", 2, {}},
    // A failing command ends the macro; the editor prompts.
    {"MungFileMissing", "mung", {"nothere"}, {}, {}, "1=\x1b\x1b",
     "?SYS   No such file or directory\n?UFI   unable to open file nothere.kuv for input\n"
     "*1=$$\n1\n", 1, {}},
    {"Unrecognized", "other", {"a", "b"}, {}, {}, "Z=\x1b\x1b",
     "%Unrecognized command \"other a b\"\n*Z=$$\n0\n", 0, {}},
    {"InitFromTheVariable", "", {}, {"KUV$INIT=1UA QA=\x1b\x1b"}, {}, "QA=\x1b\x1b",
     "1\n*QA=$$\n1\n", 0, {}},
    {"InitReturnsOptionBits", "", {"zzz"}, {"KUV$INIT=256"}, {}, "",
     "?Can't find file \"zzz\"?\n", 1, {}},
    {"InitEditsTheCommandLine", "", {"a"}, {"KUV$INIT=ZJIb\x1b"}, {{"ab", kNotes}}, "0,5T\x1b\x1b",
     "*0,5T$$\nhello\n", 0, {}},
    // What the init commands set stays; everything the macro saved is back.
    {"InitFlagsStay", "", {}, {"KUV$INIT=0,16ED 5U2"}, {}, "ED= Q2= :]A=\x1b\x1b",
     "*ED= Q2= :]A=$$\n16\n5\n0\n", 0, {}},
    {"InitFromANamedFile", "", {}, {"KUV$INIT=$init.kuv"}, {{"init.kuv", "7UB\x1b\x1b"}},
     "QB=\x1b\x1b", "*QB=$$\n7\n", 0, {}},
    {"InitFileMissing", "", {}, {"KUV$INIT=$nothere"}, {}, "",
     "%Can't find initialization file \"nothere\"\n", 0, {}},
    {"InitFromKuvIni", "", {}, {}, {{"KUV.INI", "7UB\x1b\x1b"}}, "QB=\x1b\x1b",
     "*QB=$$\n7\n", 0, {}},
    {"NoIniSkipsIt", "", {"-NOI"}, {}, {{"KUV.INI", "7UB\x1b\x1b"}}, "QB=\x1b\x1b",
     "*QB=$$\n0\n", 0, {}},
    // The commands that reach the system, typed after the start.
    {"IndirectFilesNest", "", {"-nomemory"}, {},
     {{"a.kuv", "1UA\x1b\x1b" "EIb\x1b\x1b\nQA+QB=\x1b\x1b"}, {"b.kuv", "2UB\x1b\x1b"}}, "EIa\x1b\x1b",
     "*EIa$$\n3\n", 0, {}},
    {"IndirectFilesFiveDeep", "", {"-nomemory"}, {}, {{"self.kuv", "QA+1UA\x1b\x1b" "EIself\x1b\x1b"}},
     "EIself\x1b\x1b" "QA=\x1b\x1b", "*EIself$$\n?MEM   Memory overflow\n*QA=$$\n5\n", 1,
     {}},
    {"Wildcards", "", {"-nomemory"}, {}, {{"b.txt", ""}, {"a.TXT", ""}, {"c.dat", ""}},
     "EN*.txt\x1b <:EN\x1b;G* I,\x1b> HT :EN\x1b= EN\x1b\x1b",
     "*EN*.txt$ <:EN$;G* I,$> HT :EN$= EN$$\na.TXT,b.txt,0\n?FNF   File not found \"\"\n", 1,
     {}},
    {"EnvironmentForms", "", {"-nomemory"}, {"KUV$LIBRARY=/opt/kuv/"}, {},
     ":EGLIB\x1b= G* :EGINI\x1b= :EGINI 5U1\x1b= :EGINI\x1b= G* HT :EGMOX\x1b=\x1b\x1b",
     "*:EGLIB$= G* :EGINI$= :EGINI 5U1$= :EGINI$= G* HT :EGMOX$=$$\n"
     "-1\n0\n-1\n-1\n/opt/kuv/5U10\n", 0, {}},
    {"StateAfterwards", "", {"notes.txt"}, {}, {{"notes.txt", kNotes}},
     ":]A= ES= EU= ED= ^X= Q1= QY= Q4=\x1b\x1b",
     "*:]A= ES= EU= ED= ^X= Q1= QY= Q4=$$\n0\n0\n-1\n0\n0\n0\n0\n0\n", 0, {}},
};
// clang-format on

class FormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormTest, Transcript) {
  const FormCase& c = GetParam();
  ScratchDirectory s("cli");
  ASSERT_FALSE(s.path().empty());
  fs::create_directory(s.Path("sub"));
  for (const auto& [name, content] : c.files) WriteFile(s, name, content);
  const std::string program = c.program[0] != 0 ? LinkKuv(s, c.program) : "";
  const RunResult r = RunIn(s, c.args, c.keys, c.environment, program);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.output, c.transcript);
  EXPECT_EQ(r.exit_status, c.status);
  for (const auto& [name, content] : c.after) EXPECT_EQ(Content(s, name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, FormTest, ::testing::ValuesIn(kFormCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CommandLineTest, MemoryAcrossTwoRuns) {
  ScratchDirectory s("cli");
  s.Write("notes.txt", kNotes);
  RunResult r = RunIn(s, {"notes.txt"}, "ZJIone more\n\x1b EX\x1b\x1b");
  EXPECT_EQ(r.exit_status, 0);
  r = RunIn(s, {}, "HT EX\x1b\x1b");
  EXPECT_EQ(r.output, "Editing file \"notes.txt\"\n*HT EX$$\nhello\nworld\none more\n");
  // The second run changed nothing: the first one's backup stays.
  EXPECT_EQ(Content(s, "notes.txt.bak"), kNotes);
}

// The memory lives in the state directory, one file per directory: the
// directory edited gets nothing but the file (unchanged, so no backup).
TEST(CommandLineTest, EachDirectoryIsRememberedInTheStateDirectory) {
  ScratchDirectory state("state");
  ScratchDirectory a("cli");
  ScratchDirectory b("cli");
  a.Write("x.txt", kNotes);
  b.Write("y.txt", kNotes);
  const std::vector<std::string> environment = {"XDG_STATE_HOME=" + state.path()};
  EXPECT_EQ(RunIn(a, {"x.txt"}, "EX\x1b\x1b", environment).exit_status, 0);
  EXPECT_EQ(RunIn(b, {"y.txt"}, "EX\x1b\x1b", environment).exit_status, 0);
  EXPECT_EQ(a.Listing(), "x.txt");
  EXPECT_EQ(b.Listing(), "y.txt");
  EXPECT_EQ(RunIn(a, {}, "", environment).output, "Editing file \"x.txt\"\n");
  EXPECT_EQ(RunIn(b, {}, "", environment).output, "Editing file \"y.txt\"\n");
  const std::string memory = state.Path("kuv/memory/" + MemoryFileName(fs::canonical(a.path())));
  struct stat info{};
  ASSERT_EQ(lstat(memory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(state.Read("kuv/memory/" + MemoryFileName(fs::canonical(a.path()))), "x.txt");
  // An unsafe state directory is told and not used; the file is edited.
  fs::remove_all(state.Path("kuv"));
  fs::create_directory(state.Path("elsewhere"));
  fs::create_directory_symlink(state.Path("elsewhere"), state.Path("kuv"));
  RunResult r = RunIn(a, {"x.txt"}, "0,5T\x1b\x1b", environment);
  EXPECT_EQ(r.output, "%Ignoring unsafe state directory \"" + state.Path("kuv") + "\"\n*0,5T$$\nhello\n");
  EXPECT_EQ(fs::is_empty(state.Path("elsewhere")), true);
  // Without a home there is no memory, and nothing is said.
  r = RunIn(a, {"x.txt"}, "", {"HOME="});
  EXPECT_EQ(r.output, "");
}

// kuv0.tmp, where older versions remembered the last file, is read once:
// what it names moves into the state directory, and it is left alone.
TEST(CommandLineTest, TheOldMemoryFileIsReadOnce) {
  ScratchDirectory s("cli");
  s.Write("notes.txt", kNotes);
  s.Write("kuv0.tmp", "notes.txt", 0600);
  RunResult r = RunIn(s, {}, "");
  EXPECT_EQ(r.output, "Editing file \"notes.txt\"\n");
  EXPECT_EQ(Content(s, kMemory), "notes.txt");
  s.Write("kuv0.tmp", "other.txt", 0600);
  r = RunIn(s, {"-inspect"}, "");
  EXPECT_EQ(r.output, "Inspecting file \"notes.txt\"\n");
  EXPECT_EQ(Content(s, "kuv0.tmp"), "other.txt");
  // Inspecting what it names remembers that too.
  ScratchDirectory t("cli");
  t.Write("notes.txt", kNotes);
  t.Write("kuv0.tmp", "notes.txt", 0600);
  EXPECT_EQ(RunIn(t, {"-inspect"}, "").output, "Inspecting file \"notes.txt\"\n");
  EXPECT_EQ(Content(t, kMemory), "notes.txt");
  // A command line refused, or a file inspected, looks at no memory: the
  // next run still finds kuv0.tmp.
  ScratchDirectory u("cli");
  u.Write("notes.txt", kNotes);
  u.Write("kuv0.tmp", "notes.txt", 0600);
  EXPECT_EQ(RunIn(u, {"-x"}, "").exit_status, 2);
  EXPECT_EQ(RunIn(u, {"-inspect", "notes.txt"}, "").exit_status, 0);
  EXPECT_EQ(Content(u, kMemory), "<missing>");
  EXPECT_EQ(RunIn(u, {}, "").output, "Editing file \"notes.txt\"\n");
  EXPECT_EQ(Content(u, kMemory), "notes.txt");
}

TEST(CommandLineTest, UnsafeFilesOfTheDirectoryAreIgnored) {
  ScratchDirectory s("cli");
  s.Write("KUV.INI", "7UB\x1b\x1b", 0666);
  s.Write("kuv0.tmp", "planted", 0666);
  s.Write("notes.txt", kNotes);
  RunResult r = RunIn(s, {}, "QB=\x1b\x1b");
  EXPECT_EQ(
      r.output,
      "%Ignoring unsafe initialization file \"KUV.INI\"\n" "%Ignoring unsafe memory file \"kuv0.tmp\"\n*QB=$$\n0\n");
  // Never written: what is edited next is remembered in the state
  // directory, and the old memory file is not looked at again.
  r = RunIn(s, {"-noini", "notes.txt"}, "");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(Content(s, "kuv0.tmp"), "planted");
  EXPECT_EQ(Content(s, kMemory), "notes.txt");
  // The user's own settings are trusted as they are.
  r = RunIn(s, {}, "QB=\x1b\x1b", {"KUV$INIT=$KUV.INI", "KUV$MEMORY=$kuv0.tmp"});
  EXPECT_EQ(r.output,
            "Editing file \"planted\"\n%Can't find file \"planted\"\n" "%Ignoring KUV's memory\n*QB=$$\n7\n");
}

// A pipe put in their place is not opened: nothing could make it end.
TEST(CommandLineTest, APipeForTheFilesOfTheDirectoryIsNotOpened) {
  ScratchDirectory s("cli");
  ASSERT_EQ(mkfifo(s.Path("KUV.INI").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(s.Path("kuv0.tmp").c_str(), 0600), 0);
  ProgramRun run;
  run.directory = s.path();
  run.environment = {"PATH=/usr/bin:/bin", "HOME=" + s.path()};
  run.timeout_ms = 3000;
  const RunResult r = RunProgram(run);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(
      r.output,
      "%Ignoring unsafe initialization file \"KUV.INI\"\n" "%Ignoring unsafe memory file \"kuv0.tmp\"\n");
}

TEST(CommandLineTest, HelpAndVersion) {
  ScratchDirectory s("cli");
  RunResult r = RunIn(s, {"--help"}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.output.find("kuv [options] file"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("-nocreate"), std::string::npos);
  r = RunIn(s, {"--version"}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output.rfind("kuv ", 0), 0u) << r.output;
  // -h is --help: no file "-h" is made, none remembered.
  r = RunIn(s, {"-h"}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.output.find("kuv [options] file"), std::string::npos) << r.output;
  EXPECT_EQ(Content(s, "-h"), "<missing>");
  EXPECT_EQ(Content(s, kMemory), "<missing>");
  // Anywhere else they are no options: refused, or after "--" file names.
  r = RunIn(s, {"-nocreate", "--help"}, "");
  EXPECT_EQ(
      r.output,
      "?Unknown option \"--help\": see kuv --help, or put \"--\" before a file name that begins with \"-\"\n");
  EXPECT_EQ(r.exit_status, 2);
  r = RunIn(s, {"-nocreate", "--", "-h"}, "");
  EXPECT_EQ(r.output, "?Can't find file \"-h\"?\n");
}

TEST(CommandLineTest, EgRunsACommandInPlaceOfTheEditor) {
  ScratchDirectory s("cli");
  s.Write("notes.txt", kNotes);
  // The files are finished first; the command sees what :EG set.
  RunResult r = RunIn(s, {"-nomemory", "notes.txt"}, "ZJIadded\n\x1b EGcat notes.txt\x1b\x1b");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, "*ZJIadded\n$ EGcat notes.txt$$\n" + kNotes + "added\n");
  // The program started gets the variables :EG set (dash as /bin/sh would
  // drop names with a "$", so the program here is started directly).
  r = RunIn(s, {"-nomemory"}, ":EGMEM abc\x1b EGKUV$MEMORY\x1b\x1b", {"COMSPEC=/usr/bin/printenv"});
  EXPECT_EQ(r.output, "*:EGMEM abc$ EGKUV$MEMORY$$\nabc\n");
  // COMSPEC names the interpreter, which gets /c and the text.
  s.Write("interpreter", "#!/bin/sh\necho \"[$1] [$2]\"\n", 0700);
  r = RunIn(s, {"-nomemory"}, "EGdir /w\x1b\x1b", {"COMSPEC=" + s.Path("interpreter")});
  EXPECT_EQ(r.output, "*EGdir /w$$\n[/c] [dir /w]\n");
  // A start that fails says why on the error stream and ends with status 0.
  r = RunIn(s, {"-nomemory"}, "EGanything\x1b\x1b", {"COMSPEC=/nonexistent/shell"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "No such file or directory\n");
  // With an empty text EG just leaves, status 0, the file finished.
  r = RunIn(s, {"-nomemory", "notes.txt"}, "HK Inew\x1b EG\x1b\x1b");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Content(s, "notes.txt"), "new");
}

// Without COMSPEC, EG runs the user's shell when SHELL names an executable
// file by an absolute path, and /bin/sh (whose $0 is "sh") otherwise.
TEST(CommandLineTest, EgRunsTheUsersShell) {
  ScratchDirectory s("cli");
  s.Write("myshell", "#!/bin/sh\necho \"myshell [$1] [$2]\"\n", 0700);
  s.Write("plain", "#!/bin/sh\necho plain\n", 0600);
  struct Case {
    std::vector<std::string> environment;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {{"SHELL=" + s.Path("myshell")}, "myshell [-c] [echo [$0]]\n"},
      {{}, "[sh]\n"},
      {{"SHELL="}, "[sh]\n"},
      {{"SHELL=myshell"}, "[sh]\n"},                // relative: it would depend on the directory
      {{"SHELL=" + s.Path("plain")}, "[sh]\n"},     // not executable
      {{"SHELL=" + s.path()}, "[sh]\n"},             // a directory
      {{"SHELL=" + s.Path("nothere")}, "[sh]\n"},
      {{"SHELL=" + s.Path("myshell"), "COMSPEC=" + s.Path("myshell")}, "myshell [/c] [echo [$0]]\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const RunResult r = RunIn(s, {"-nomemory"}, "EGecho [$0]\x1b\x1b", c.environment);
    EXPECT_EQ(r.output, "*EGecho [$0]$$\n" + c.shown) << c.environment.size();
    EXPECT_EQ(r.exit_status, 0);
  }
  // A shell that keeps names holding a "$" hands what :EG set to the command.
  if (access("/bin/bash", X_OK) == 0) {
    const RunResult r =
        RunIn(s, {"-nomemory"}, ":EGMEM name\x1b EGprintenv 'KUV$MEMORY'\x1b\x1b", {"SHELL=/bin/bash"});
    EXPECT_EQ(r.output, "*:EGMEM name$ EGprintenv 'KUV$MEMORY'$$\nname\n");
  }
}

}  // namespace

namespace {

// The program EG starts finds the terminal as it was before the editor
// started, and its signals as a shell would leave them.
TEST(CommandLineTest, EgHandsTheTerminalBack) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  // With SIGPIPE still ignored, yes would complain of a broken pipe.
  kuv.Type("EGstty -a | grep -o ' -\\?icanon '; yes | head -n 1; echo done\x1b\x1b");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  kuv.Drain(200);
  const std::string shown = kuv.Take();
  EXPECT_NE(shown.find(" icanon \r\ny\r\ndone"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Broken pipe"), std::string::npos) << shown;
  const struct termios after = kuv.Mode();
  EXPECT_EQ(after.c_lflag, kuv.original_mode().c_lflag);
}

}  // namespace

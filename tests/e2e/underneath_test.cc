// A file changed or deleted by another program while the editor has it
// open: the save says so in one "%" line and loses neither version. The
// editor's own saves of the file are not taken for another program's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

const std::string kEsc = "\x1b";
const std::string kEsc2 = "\x1b\x1b";

// Writes text over the file in place and puts its times back, as a program
// that hides its change would (touch -r).
void ChangeKeepingTimes(const std::string& path, const std::string& text) {
  struct stat before{};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after{};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

struct UnderneathCase {
  const char* name;
  std::string first;                                // typed first (FILE is the file's path)
  std::function<void(const std::string&)> outside;  // what another program does then
  std::string then;                                 // typed next; it leaves
  const char* notice;                               // "" for no "%" line; FILE as above
  const char* text;                                 // f.txt afterwards
  const char* backup;                               // f.txt.bak afterwards ("": none)
};

void PrintTo(const UnderneathCase& c, std::ostream* os) { *os << c.name; }

std::string WithFile(std::string text, const std::string& file) {
  for (size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, file);
  return text;
}

// clang-format off
const UnderneathCase kUnderneathCases[] = {
    {"TimesPutBack", "EBFILE" + kEsc + "YImine " + kEsc2,
     [](const std::string& file) { ChangeKeepingTimes(file, "new\n"); }, "EX" + kEsc2,
     "% FILE was changed since it was read; that version is kept as FILE.bak\r\n", "mine old\n", "new\n"},
    {"Deleted", "EBFILE" + kEsc + "YImine " + kEsc2, [](const std::string& file) { unlink(file.c_str()); },
     "EX" + kEsc2, "% FILE was deleted since it was read; it is written again\r\n", "mine old\n", ""},
    // The editor's own save, then a second output on the file: no "%" line.
    {"OwnSaveThenAgain", "EBFILE" + kEsc + "YIa " + kEsc + "HPWEF" + kEsc2, nullptr,
     "EWFILE" + kEsc + "Ib " + kEsc + "EX" + kEsc2, "% Superseding existing file\r\n", "a b old\n",
     "old\n"},
};
// clang-format on

class UnderneathTest : public ::testing::TestWithParam<UnderneathCase> {};

TEST_P(UnderneathTest, TheSaveTellsAndKeepsBothVersions) {
  const UnderneathCase& c = GetParam();
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  const ScratchDirectory& dir = kuv.directory();
  const std::string file = dir.Path("f.txt");
  dir.Write("f.txt", "old\n");
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type(WithFile(c.first, file));
  ASSERT_TRUE(kuv.WaitFor("$$\r\r\n*"));
  if (c.outside) c.outside(file);
  kuv.Take();
  kuv.Type(WithFile(c.then, file));
  EXPECT_EQ(kuv.WaitForExit(), 0);
  const std::string shown = kuv.Take();
  const std::string notice = WithFile(c.notice, file);
  EXPECT_NE(shown.find(Shown(notice)), std::string::npos) << shown;
  EXPECT_EQ(shown.find("% "), shown.find(Shown(notice))) << "one line only: " << shown;
  EXPECT_EQ(shown.rfind("% "), shown.find(Shown(notice))) << "one line only: " << shown;
  EXPECT_EQ(dir.Read("f.txt"), c.text);
  if (*c.backup != '\0') {
    EXPECT_EQ(dir.Read("f.txt.bak"), c.backup);
  } else {
    EXPECT_EQ(dir.Read("f.txt.bak"), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UnderneathTest, ::testing::ValuesIn(kUnderneathCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

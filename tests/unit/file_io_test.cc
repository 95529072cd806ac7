// The file layer: opening, the replacement protocol, line reading, writing.
#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "buffer_text.h"
#include "file_scratch.h"
#include "files/hangup.h"
#include "files/pages.h"
#include "files/streams.h"
#include "interpreter/command_state.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/test_hooks.h"
#include "system/flags.h"
#include "text/file_name.h"

namespace {

class FileIoTest : public FileTest {
 protected:
  // Opens name on output stream 0 (report on), writes text, closes it.
  int WriteThrough(std::string_view name, std::string_view text, bool backup) {
    SetFileName(Path(name));
    if (OpenOutputStream(0, true, backup) != 0) return -1;
    if (Write(text) != FileStatus::kDone) return -1;
    return CloseOutputStream(0);
  }
  FileStatus Write(std::string_view text, int stream = 0) {
    const ByteRun run{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    return WriteToStream(stream, std::span<const ByteRun>(&run, 1));
  }
  // Reads every line of an input stream: "count:text" per read, up to and
  // including the read that finds nothing.
  std::string ReadAllLines(int stream, int32_t maximum = 32767) {
    std::string out;
    std::vector<uint8_t> line(40000);
    for (int reads = 0; reads < 100; ++reads) {
      int32_t count = -1;
      g_flags.form_feed = 0;
      if (ReadStreamLine(line.data(), maximum, stream, &count) != FileStatus::kDone) return out + "error";
      out += std::to_string(count);
      if (count < 20) {
        out += ':';
        out.append(line.begin(), line.begin() + count);
      }
      if (g_flags.form_feed) out += "+FF";
      out += "|";
      if (g_streams.input[stream].end_of_file) return out;
    }
    return out + "too many";
  }
};

// A new file is written under a temporary name beside it, named after it
// and the process, and gets its own name only when it is complete.
TEST_F(FileIoTest, NewFileIsLinkedIntoPlaceWhenCompleteWithoutMessage) {
  SetFileName(Path("new.txt"));
  ASSERT_EQ(OpenOutputStream(0, true, false), 0);
  const std::string temporary = ".new.txt.kuv-" + std::to_string(getpid()) + "-";
  EXPECT_EQ(Listing().substr(0, temporary.size()), temporary) << Listing();
  EXPECT_FALSE(Exists("new.txt"));
  const std::string a = "abc", b = "", c = "def\n";
  const ByteRun runs[] = {{reinterpret_cast<const uint8_t*>(a.data()), a.size()},
                          {reinterpret_cast<const uint8_t*>(b.data()), 0},
                          {reinterpret_cast<const uint8_t*>(c.data()), c.size()}};
  ASSERT_EQ(WriteToStream(0, runs), FileStatus::kDone);
  ASSERT_EQ(CloseOutputStream(0), 0);
  EXPECT_FALSE(g_streams.output[0].open);
  EXPECT_EQ(ReadFile("new.txt"), "abcdef\n");
  EXPECT_EQ(Listing(), "new.txt");
  EXPECT_EQ(TakeOutput(), "");
  // The mode of a new file is what the umask allows.
  const mode_t mask = umask(027);
  SetFileName(Path("masked"));
  ASSERT_EQ(OpenOutputStream(0, true, false), 0);
  umask(mask);
  ASSERT_EQ(CloseOutputStream(0), 0);
  struct stat st;
  ASSERT_EQ(stat(Path("masked").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file that appeared under the new name meanwhile is never replaced: the
// program ends, saying where the new text is.
TEST_F(FileIoTest, NewFileNeverReplacesOneThatAppearedMeanwhile) {
  SetFileName(Path("new.txt"));
  ASSERT_EQ(OpenOutputStream(0, true, false), 0);
  ASSERT_EQ(Write("mine"), FileStatus::kDone);
  WriteFile("new.txt", "theirs");
  const std::string temporary = Path(Listing().substr(0, Listing().find(' ')));
  EXPECT_THROW((void)CloseOutputStream(0), ProcessExit);
  EXPECT_EQ(ReadFile("new.txt"), "theirs");
  EXPECT_EQ(TakeOutput(), "?SYS   File exists\r\n?UCO   unable to close output file\r\n% Output kept in " +
                              temporary + "\r\n");
  EXPECT_EQ(ReadFile(temporary.substr(dir_.size() + 1)), "mine");
}

TEST_F(FileIoTest, SupersedingKeepsOldFileUntilCloseAndKeepsMode) {
  WriteFile("a.txt", "old");
  chmod(Path("a.txt").c_str(), 0751);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(Path("a.txt").c_str(), 4321, 4322), 0);
  }
  SetFileName(Path("a.txt"));
  ASSERT_EQ(OpenOutputStream(0, true, false), 0);
  EXPECT_EQ(TakeOutput(), "% Superseding existing file\r\n");
  ASSERT_EQ(Write("new"), FileStatus::kDone);
  EXPECT_EQ(ReadFile("a.txt"), "old");
  // The temporary file lies beside the target.
  EXPECT_EQ(Listing().substr(0, 11), ".a.txt.kuv-") << Listing();
  EXPECT_NE(Listing().find(" a.txt"), std::string::npos);
  ASSERT_EQ(CloseOutputStream(0), 0);
  EXPECT_EQ(ReadFile("a.txt"), "new");
  EXPECT_EQ(Listing(), "a.txt");
  struct stat st;
  ASSERT_EQ(stat(Path("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

TEST_F(FileIoTest, TemporaryFileGoesBesideTargetNotInCurrentDirectory) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  WriteFile("sub/f", "old");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  SetFileName("sub/f");
  const int opened = OpenOutputStream(0, false, false);
  const std::string top = Listing();
  EXPECT_EQ(chdir(cwd), 0);
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(top, "sub");
  EXPECT_EQ(Write("new"), FileStatus::kDone);
  DeleteOutputStream(0);
  EXPECT_EQ(ReadFile("sub/f"), "old");
}

// The backup keeps the whole name, so foo.c and foo.h keep one each.
TEST_F(FileIoTest, BackupKeepsOldFileAndReplacesOlderBackup) {
  WriteFile("foo.c", "old c");
  WriteFile("foo.c.bak", "older");
  WriteFile("foo.h", "old h");
  ASSERT_EQ(WriteThrough("foo.c", "new c", true), 0);
  ASSERT_EQ(WriteThrough("foo.h", "new h", true), 0);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(ReadFile("foo.c"), "new c");
  EXPECT_EQ(ReadFile("foo.c.bak"), "old c");
  EXPECT_EQ(ReadFile("foo.h.bak"), "old h");
  EXPECT_EQ(Listing(), "foo.c foo.c.bak foo.h foo.h.bak");
}

TEST_F(FileIoTest, BackupOfBackupFileReplacesItInPlace) {
  WriteFile("x.bak", "old");
  ASSERT_EQ(WriteThrough("x.bak", "new", true), 0);
  EXPECT_EQ(ReadFile("x.bak"), "new");
  EXPECT_EQ(Listing(), "x.bak");
}

TEST_F(FileIoTest, BackupNames) {
  struct Case {
    const char* target;
    const char* backup;
  };
  // clang-format off
  const Case cases[] = {
      {"NOTE.TXT", "NOTE.TXT.bak"},          {"noext", "noext.bak"},
      {"A.B/C", "A.B/C.bak"},                {"d/x.tar.gz", "d/x.tar.gz.bak"},
      {".bashrc", ".bashrc.bak"},            {"d/.profile.old", "d/.profile.old.bak"},
      {"x.bak", "x.bak"},                    {"d/.bak", "d/.bak"},
      {"x.BAK", "x.BAK.bak"},
  };
  // clang-format on
  for (const Case& c : cases) {
    char out[64];
    ASSERT_TRUE(MakeBackupName(c.target, out, sizeof out)) << c.target;
    EXPECT_STREQ(out, c.backup) << c.target;
  }
  char small[8];
  EXPECT_FALSE(MakeBackupName("abcd", small, sizeof small));  // "abcd.bak" needs 9
  EXPECT_TRUE(MakeBackupName("abc", small, sizeof small));
}

TEST_F(FileIoTest, SymbolicLinkSurvivesAndItsTargetIsReplaced) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  WriteFile("real/t.txt", "old");
  ASSERT_EQ(symlink("real/t.txt", Path("link").c_str()), 0);
  ASSERT_EQ(WriteThrough("link", "new", true), 0);
  char target[256] = {};
  ASSERT_GT(readlink(Path("link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/t.txt");
  EXPECT_EQ(ReadFile("real/t.txt"), "new");
  EXPECT_EQ(ReadFile("real/t.txt.bak"), "old");
  EXPECT_EQ(Listing(), "link real");

  // A dangling link is written through to a new file at its target.
  ASSERT_EQ(symlink("real/fresh", Path("dangling").c_str()), 0);
  ASSERT_EQ(WriteThrough("dangling", "made", false), 0);
  EXPECT_EQ(ReadFile("real/fresh"), "made");
  struct stat st;
  ASSERT_EQ(lstat(Path("dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A symbolic link under the backup name, even one to the file itself, is
// replaced by the backup; so is a hard link of the file itself, which
// becomes a copy of its own.
TEST_F(FileIoTest, BackupNameThatIsALinkToTheFile) {
  WriteFile("x.txt", "old");
  ASSERT_EQ(symlink("x.txt", Path("x.txt.bak").c_str()), 0);
  ASSERT_EQ(WriteThrough("x.txt", "new", true), 0);
  EXPECT_EQ(ReadFile("x.txt"), "new");
  EXPECT_EQ(ReadFile("x.txt.bak"), "old");
  struct stat st;
  ASSERT_EQ(lstat(Path("x.txt.bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  WriteFile("h.txt", "old");
  ASSERT_EQ(link(Path("h.txt").c_str(), Path("h.txt.bak").c_str()), 0);
  ASSERT_EQ(WriteThrough("h.txt", "new", true), 0);
  EXPECT_EQ(ReadFile("h.txt"), "new");
  EXPECT_EQ(ReadFile("h.txt.bak"), "old");
  EXPECT_EQ(Listing(), "h.txt h.txt.bak x.txt x.txt.bak");
}

// A file with other hard links keeps its inode: every name sees the new
// text, and the backup is a copy of its own holding the old text.
TEST_F(FileIoTest, HardLinksStayShared) {
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    WriteFile("a.txt", "old");
    ASSERT_EQ(link(Path("a.txt").c_str(), Path("other").c_str()), 0);
    chmod(Path("a.txt").c_str(), 0604);
    struct stat before, after;
    ASSERT_EQ(stat(Path("a.txt").c_str(), &before), 0);
    ASSERT_EQ(WriteThrough("a.txt", "new text", backup), 0);
    ASSERT_EQ(stat(Path("a.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadFile("other"), "new text");
    EXPECT_EQ(Listing(), backup ? "a.txt a.txt.bak other" : "a.txt other");
    if (backup) {
      EXPECT_EQ(ReadFile("a.txt.bak"), "old");
      ASSERT_EQ(stat(Path("a.txt.bak").c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino);
    }
    std::remove(Path("other").c_str());
    std::remove(Path("a.txt.bak").c_str());
  }
  TakeOutput();
}

// A file with other hard links gets the new text copied into it, once it
// has room for all of it: fallocate sets it aside, or where the file system
// cannot (ext2), the part past the old end is written first. When there is
// no room (a full disk, a size limit) the file keeps its old text, whole,
// and the save fails as a write to a full disk does: the output stays open
// with the new text, and a later close tries again.
TEST_F(FileIoTest, HardLinkedFileGetsRoomFirst) {
  for (const int fallocate_errno : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(fallocate_errno == 0 ? "fallocate" : "no fallocate");
    g_file_faults.fallocate_errno = fallocate_errno;
    WriteFile("a.txt", "old");
    ASSERT_EQ(link(Path("a.txt").c_str(), Path("other").c_str()), 0);
    SetFileName(Path("a.txt"));
    ASSERT_EQ(OpenOutputStream(0, false, false), 0);
    const std::string text(5000, 'n');
    ASSERT_EQ(Write(text), FileStatus::kDone);
    const std::string temporary = ZOutputFile(0).temporary_name;
    ASSERT_NO_FATAL_FAILURE(LimitFileSize(1000));
    EXPECT_EQ(CloseOutputStream(0), kFailure);
    RestoreFileSize();
    EXPECT_EQ(TakeOutput(), "?SYS   File too large\r\n?UWL   unable to write line to output file\r\n");
    EXPECT_TRUE(g_streams.output[0].open);
    EXPECT_EQ(ReadFile("a.txt"), "old");
    EXPECT_EQ(ReadFile("other"), "old");
    EXPECT_EQ(ZOutputFile(0).temporary_name, temporary);
    EXPECT_EQ(ReadFile(temporary.substr(dir_.size() + 1)), text);
    // Once there is room, closing again puts the text in place.
    ASSERT_EQ(CloseOutputStream(0), kSuccess);
    EXPECT_EQ(ReadFile("other"), text);

    // With room, longer and shorter texts go in whole, past the old end too.
    for (const std::string& fresh : {std::string(70000, 'l') + "end", std::string("s")}) {
      ASSERT_EQ(WriteThrough("a.txt", fresh, false), 0);
      EXPECT_EQ(ReadFile("other"), fresh);
    }
    EXPECT_EQ(Listing(), "a.txt other");
    std::remove(Path("other").c_str());
    TakeOutput();
  }
}

// While the new text is copied into the file the temporary file is named
// as such, so that an editor killed meanwhile leaves a mark: the next ER,
// EW or EB of the file says in one "%" line that it may be damaged and
// where the whole new text and the old one are.
TEST_F(FileIoTest, KilledCopyIntoTheFileIsToldAtTheNextOpen) {
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    const std::string old_text(20000, 'o');
    WriteFile("a.txt", old_text);
    ASSERT_EQ(link(Path("a.txt").c_str(), Path("other").c_str()), 0);
    // An open before the copy finds no mark in a directory left alone for
    // a while; the copy's mark must be found after it all the same.
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.c_str(), long_ago, 0), 0);
    ASSERT_EQ(Run("ER" + Path("a.txt") + "\x1b"), 0);
    EXPECT_EQ(TakeOutput(), "");
    CloseInputStream(0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_file_faults.kill_in_copy = true;
      (void)WriteThrough("a.txt", std::string(30000, 'n'), backup);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string kept = ".a.txt.kuv-" + std::to_string(child) + (backup ? "-inplace-bak" : "-inplace");
    EXPECT_EQ(ReadFile(kept), std::string(30000, 'n'));
    EXPECT_NE(ReadFile("a.txt"), old_text);
    const std::string line =
        "% " + Path("a.txt") +
        " may be damaged: an editor ended while copying new text into it; the whole new " "text is in " +
        Path(kept) +
        (backup ? ", the old text in " + Path("a.txt.bak") : "; no backup of the old text was kept") + "\r\n";
    for (const std::string command : {"ER", "EW", "EB"}) {
      ASSERT_EQ(Run(command + Path("a.txt") + "\x1b"), 0);
      EXPECT_EQ(TakeOutput(), (command == "EW" ? "% Superseding existing file\r\n" : "") + line) << command;
      DeleteOutputStream(0);
      CloseInputStream(0);
    }
    if (backup) {
      EXPECT_EQ(ReadFile("a.txt.bak"), old_text);
    }
    EXPECT_EQ(ReadFile("other"), ReadFile("a.txt"));
    for (const std::string& name : {kept, std::string("other"), std::string("a.txt.bak")}) {
      std::remove(Path(name).c_str());
    }
  }
}

// A file another program changed after it was read (or after the output
// was opened) is not silently lost: the save goes ahead, the other version
// is kept as the backup, or as NAME.bak even without one, and a "%" line
// says so.
TEST_F(FileIoTest, FileChangedUnderTheEditorIsKept) {
  struct Case {
    const char* name;
    bool read_first;  // the file is read before the output is opened
    bool backup;
    bool replaced;              // the other program renames a new file over it (else writes in place)
    bool change_before_output;  // it changes between the reading and the opening
  };
  // clang-format off
  const Case cases[] = {
      {"RewrittenInPlace", true, false, false, false},
      {"ReplacedWithBackup", true, true, true, false},
      {"ChangedBeforeTheOutputWasOpened", true, false, true, true},
      {"OutputOnly", false, false, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path("a.txt.bak").c_str());
    WriteFile("a.txt", "old");
    SetFileName(Path("a.txt"));
    if (c.read_first) {
      ASSERT_EQ(OpenInputStream(0, false, true), FileStatus::kDone);
    }
    const auto change = [&] {
      if (c.replaced) {
        WriteFile("theirs", "their text");
        ASSERT_EQ(rename(Path("theirs").c_str(), Path("a.txt").c_str()), 0);
      } else {
        WriteFile("a.txt", "their longer text");
      }
    };
    if (c.change_before_output) change();
    SetFileName(Path("a.txt"));
    ASSERT_EQ(OpenOutputStream(0, false, c.backup), 0);
    if (!c.change_before_output) change();
    ASSERT_EQ(Write("mine"), FileStatus::kDone);
    ASSERT_EQ(CloseOutputStream(0), 0);
    CloseInputStream(0);
    EXPECT_EQ(TakeOutput(), "% " + Path("a.txt") +
                                " was changed since it was read; that version is kept as " +
                                Path("a.txt.bak") + "\r\n");
    EXPECT_EQ(ReadFile("a.txt"), "mine");
    EXPECT_EQ(ReadFile("a.txt.bak"), c.replaced ? "their text" : "their longer text");
    EXPECT_EQ(Listing(), "a.txt a.txt.bak");
  }
  // A backup file itself keeps the other version under one name more.
  WriteFile("x.bak", "old");
  SetFileName(Path("x.bak"));
  ASSERT_EQ(OpenOutputStream(0, false, true), 0);
  WriteFile("x.bak", "their text");
  ASSERT_EQ(Write("mine"), FileStatus::kDone);
  ASSERT_EQ(CloseOutputStream(0), 0);
  EXPECT_EQ(ReadFile("x.bak.bak"), "their text");
  TakeOutput();
  // Unchanged, nothing is said and no backup appears.
  ASSERT_EQ(WriteThrough("x.bak", "again", false), 0);
  EXPECT_EQ(TakeOutput(), "% Superseding existing file\r\n");
}

// Opening a file for output names, in one "%" line, the files that an
// editor which ended left beside it (the temporary file of its new text,
// a backup's link); those of a running process and unrelated names are
// not named, and nothing is deleted.
TEST_F(FileIoTest, LeftoversOfAnEndedEditorAreNamed) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(getppid());
  // clang-format off
  const std::vector<std::string> names = {
      ".a.txt.kuv-" + dead + "-Ab12Cd", ".a.txt.kuv-" + dead + "-bak0", ".a.txt.kuv-" + dead + "-bakQ9z",
      ".a.txt.kuv-" + live + "-Ab12Cd", ".a.txt.kuv-" + dead + "-short",
      ".a.txt.old.kuv-" + dead + "-Ab12Cd", ".b.txt.kuv-" + dead + "-Ab12Cd"};
  for (const std::string& name : names) WriteFile(name, "text");
  WriteFile("a.txt", "old");
  for (const char* name : {"a.txt", "new.txt"}) {
    SetFileName(Path(name));
    ASSERT_EQ(OpenOutputStream(0, false, false), 0);
    DeleteOutputStream(0);
  }
  EXPECT_EQ(TakeOutput(), "% Left by an editor that ended, beside " + Path("a.txt") + ": .a.txt.kuv-" + dead +
                              "-Ab12Cd .a.txt.kuv-" + dead + "-bak0 .a.txt.kuv-" + dead + "-bakQ9z\r\n");
  for (const std::string& name : names) EXPECT_TRUE(Exists(name)) << name;
}

TEST_F(FileIoTest, FifoIsWrittenNotReplacedNorDeleted) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open(Path("pipe").c_str(), O_RDONLY);
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
    close(fd);
  });
  SetFileName(Path("pipe"));
  ASSERT_EQ(OpenOutputStream(0, true, true), 0);
  ASSERT_EQ(Write("through"), FileStatus::kDone);
  DeleteOutputStream(0);  // neither deleted nor renamed over
  reader.join();
  EXPECT_EQ(received, "through");
  struct stat st;
  ASSERT_EQ(lstat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Listing(), "pipe");
}

TEST_F(FileIoTest, OpeningFailures) {
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
  SetFileName(Path("dir"));
  EXPECT_EQ(OpenOutputStream(0, true, false), -1);
  EXPECT_EQ(TakeOutput(), "?SYS   Is a directory\r\n?UFO   unable to open file " + Path("dir") +
                              " for output\r\n");
  EXPECT_FALSE(g_streams.output[0].open);
  // Report off: nothing is said.
  SetFileName(Path("missing/x"));
  EXPECT_EQ(OpenOutputStream(0, false, false), -1);
  EXPECT_EQ(TakeOutput(), "");
  // A second opening of an open stream.
  SetFileName(Path("one"));
  ASSERT_EQ(OpenOutputStream(1, true, false), 0);
  SetFileName(Path("two"));
  EXPECT_EQ(OpenOutputStream(1, true, false), -1);
  EXPECT_EQ(TakeOutput(), "?OFO   Output file already open\r\n");
  const std::string temporary = ".one.kuv-" + std::to_string(getpid()) + "-";
  EXPECT_EQ(Listing().substr(0, temporary.size()), temporary);
  EXPECT_EQ(Listing().substr(temporary.size() + 6), " dir");
}

// A name too long to take ".bak" (252 to 255 bytes) is edited all the
// same: the backup gets a shortened name with a hash of the whole name,
// which a "%" line names when the file is opened. Files written beside two
// long names that begin alike are told apart.
TEST_F(FileIoTest, LongNameGetsAShortenedBackup) {
  const std::string start(245, 'n');
  const std::string a = start + "-aaaaaaa.x", b = start + "-bbbbbbb.x";  // 255 bytes each
  WriteFile(a, "old a");
  WriteFile(b, "old b");
  // An editor that ended while it had a open leaves its temporary file.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetFileName(Path(a));
    _exit(OpenOutputStream(0, false, false) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  TakeOutput();
  const std::string listing = Listing();
  const std::string leftover = listing.substr(0, listing.find(' '));
  ASSERT_EQ(leftover.substr(0, 1 + 214), "." + start.substr(0, 214)) << listing;
  EXPECT_LE(leftover.size(), 255u);

  SetFileName(Path(b));
  ASSERT_EQ(OpenOutputStream(0, false, true), 0);
  std::string told = TakeOutput();
  EXPECT_EQ(told.find("Left by"), std::string::npos) << told;
  const std::string prefix = "% " + Path(b) + ".bak would be too long a name; the backup will be " + dir_ + "/";
  ASSERT_EQ(told.substr(0, prefix.size()), prefix);
  const std::string backup = told.substr(prefix.size(), told.size() - prefix.size() - 2);
  EXPECT_EQ(backup.size(), 255u);
  EXPECT_EQ(backup.substr(0, 242), b.substr(0, 242));
  EXPECT_EQ(backup.substr(242, 1), "~");
  EXPECT_EQ(backup.substr(251), ".bak");
  ASSERT_EQ(Write("new b"), FileStatus::kDone);
  ASSERT_EQ(CloseOutputStream(0), 0);
  EXPECT_EQ(ReadFile(b), "new b");
  EXPECT_EQ(ReadFile(backup), "old b");

  SetFileName(Path(a));
  ASSERT_EQ(OpenOutputStream(0, false, true), 0);
  told = TakeOutput();
  EXPECT_NE(told.find("% Left by an editor that ended, beside " + Path(a) + ": " + leftover + "\r\n"),
            std::string::npos) << told;
  EXPECT_EQ(told.find(backup), std::string::npos) << "the two backups differ";
  DeleteOutputStream(0);

  // What a hangup saves beside a long name is shortened the same way, with
  // room for its numbered successors, and the next open finds it.
  ASSERT_EQ(Run("EB" + Path(b) + "\x1bY Ihup \x1b"), 0);
  TakeOutput();
  SaveWorkAtHangup();
  told = TakeOutput();
  const std::string saved_prefix = "% Edits saved in " + dir_ + "/";
  ASSERT_EQ(told.substr(0, saved_prefix.size()), saved_prefix) << told;
  const std::string saved = told.substr(saved_prefix.size(), told.size() - saved_prefix.size() - 2);
  EXPECT_EQ(saved.size(), 251u);
  EXPECT_EQ(saved.substr(0, 238) + saved.substr(238 + 9), b.substr(0, 238) + ".hup");
  EXPECT_EQ(ReadFile(saved), "hup new b");
  ASSERT_EQ(Run("ER" + Path(b) + "\x1b"), 0);
  EXPECT_EQ(TakeOutput(), "% Edits saved at a hangup are in " + Path(saved) + "\r\n");
}

// "Not writable" is a permission check, which root passes for any file:
// the check runs in a child that has become an unprivileged user.
TEST_F(FileIoTest, ReadOnlyTargetGivesSysThenUfo) {
  WriteFile("ro.txt", "old");
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(10);
    }
    g_fake.output.clear();
    SetFileName(Path("ro.txt"));
    const int r = OpenOutputStream(0, true, false);
    ZFlushOutput();
    const std::string want =
        "?SYS   Permission denied\r\n?UFO   unable to open file " + Path("ro.txt") + " for output\r\n";
    _exit(r == -1 && g_fake.output == want && !g_streams.output[0].open ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("ro.txt"), "old");
  EXPECT_EQ(Listing(), "ro.txt");
}

TEST_F(FileIoTest, CloseAndDeleteLeavesOldFileOrNothing) {
  WriteFile("old.txt", "old");
  SetFileName(Path("old.txt"));
  ASSERT_EQ(OpenOutputStream(0, false, true), 0);
  ASSERT_EQ(Write("partial"), FileStatus::kDone);
  SetFileName(Path("new.txt"));
  ASSERT_EQ(OpenOutputStream(1, false, false), 0);
  ASSERT_EQ(Write("partial", 1), FileStatus::kDone);
  CloseStreamsForExit();
  EXPECT_FALSE(g_streams.output[0].open);
  EXPECT_FALSE(g_streams.output[1].open);
  EXPECT_EQ(ReadFile("old.txt"), "old");
  EXPECT_EQ(Listing(), "old.txt");
}

// A write that hits the file size limit fails with EFBIG: it is reported,
// never claimed, cut back, and the old file stays. Putting the output in
// place without writing again is refused, saying it is the earlier failure
// (the file lacks that text); a later write goes on from the cut-back
// point and fails anew while the cause lasts, and once it is gone the
// output is whole again and is put in place.
TEST_F(FileIoTest, FailingWriteIsReportedCutBackAndResumed) {
  WriteFile("big.txt", "old");
  SetFileName(Path("big.txt"));
  ASSERT_EQ(OpenOutputStream(0, false, false), 0);
  ASSERT_EQ(Write("first\n"), FileStatus::kDone);
  ASSERT_NO_FATAL_FAILURE(LimitFileSize(1000));
  const std::string failure = "?SYS   File too large\r\n?UWL   unable to write line to output file\r\n";
  EXPECT_EQ(Write(std::string(5000, 'x')), FileStatus::kFailed);
  EXPECT_EQ(TakeOutput(), failure);
  EXPECT_TRUE(g_streams.output[0].open);
  EXPECT_EQ(CloseOutputStream(0), -1);
  EXPECT_EQ(TakeOutput(),
            "?SYS   Earlier failure: File too large; the text then lost is written again by P, EC or EX\r\n"
            "?UWL   unable to write line to output file\r\n");
  EXPECT_EQ(Write(std::string(5000, 'x')), FileStatus::kFailed);
  EXPECT_EQ(TakeOutput(), failure);
  RestoreFileSize();
  EXPECT_EQ(ReadFile("big.txt"), "old");
  // What was written before the failure is all the temporary file holds.
  const std::string temporary = Listing().substr(0, Listing().find(' '));
  EXPECT_EQ(ReadFile(temporary), "first\n");
  EXPECT_EQ(Write("second\n"), FileStatus::kDone);
  EXPECT_EQ(CloseOutputStream(0), 0);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(ReadFile("big.txt"), "first\nsecond\n");
  EXPECT_EQ(Listing(), "big.txt");
}

// An output that could not be cut back after a failed write holds more
// than was written: it is refused for good, saying it is the earlier
// failure, and only deleting it ends it.
TEST_F(FileIoTest, OutputNotCutBackStaysRefused) {
  WriteFile("big.txt", "old");
  SetFileName(Path("big.txt"));
  ASSERT_EQ(OpenOutputStream(0, false, false), 0);
  ASSERT_NO_FATAL_FAILURE(LimitFileSize(1000));
  g_file_faults.truncate_errno = EIO;
  EXPECT_EQ(Write(std::string(5000, 'x')), FileStatus::kFailed);
  RestoreFileSize();
  TakeOutput();
  const std::string refused =
      "?SYS   Earlier failure: File too large; the output could not be cut back to what was written\r\n"
      "?UWL   unable to write line to output file\r\n";
  EXPECT_EQ(Write("more"), FileStatus::kFailed);
  EXPECT_EQ(TakeOutput(), refused);
  EXPECT_EQ(CloseOutputStream(0, true), -1);
  EXPECT_EQ(TakeOutput(), refused);
  DeleteOutputStream(0);
  EXPECT_EQ(ReadFile("big.txt"), "old");
  EXPECT_EQ(Listing(), "big.txt");
}

// A failed flush may have lost blocks the file seemed to hold, and a
// second flush of it need not tell: the next try writes the text anew into
// a fresh temporary file and flushes that.
TEST_F(FileIoTest, FailedFlushIsWrittenAnewWhenTriedAgain) {
  WriteFile("f.txt", "old");
  SetFileName(Path("f.txt"));
  ASSERT_EQ(OpenOutputStream(0, false, true), 0);
  ASSERT_EQ(Write("new"), FileStatus::kDone);
  const std::string first = ZOutputFile(0).temporary_name;
  g_file_faults.fsync_errno = ENOSPC;
  EXPECT_EQ(CloseOutputStream(0), -1);
  EXPECT_EQ(TakeOutput(),
            "?SYS   No space left on device\r\n?UWL   unable to write line to output file\r\n");
  EXPECT_TRUE(g_streams.output[0].open);
  EXPECT_EQ(ReadFile("f.txt"), "old");
  EXPECT_EQ(CloseOutputStream(0), 0);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(ReadFile("f.txt"), "new");
  EXPECT_EQ(ReadFile("f.txt.bak"), "old");
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_EQ(Listing(), "f.txt f.txt.bak");
}

TEST_F(FileIoTest, FailedRenameIsFatalAndKeepsBothTexts) {
  WriteFile("f.txt", "old");
  SetFileName(Path("f.txt"));
  ASSERT_EQ(OpenOutputStream(0, false, false), 0);
  ASSERT_EQ(Write("new"), FileStatus::kDone);
  const std::string temporary = ZOutputFile(0).temporary_name;
  g_file_faults.rename_errno = EIO;
  int status = -1;
  try {
    (void)CloseOutputStream(0);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(TakeOutput(), "?SYS   Input/output error\r\n?UCO   unable to close output file\r\n"
                          "% Output kept in " + temporary + "\r\n");
  EXPECT_EQ(ReadFile("f.txt"), "old");
  EXPECT_EQ(ReadFile(temporary.substr(dir_.size() + 1)), "new");
}

// A file deleted since it was read whose new text then cannot be put in
// place is not said to be written again: the text is where the "%" line
// says, and nowhere else.
TEST_F(FileIoTest, DeletedFileThatCannotBeWrittenAgainIsNotSaidToBe) {
  WriteFile("f.txt", "old");
  SetFileName(Path("f.txt"));
  ASSERT_EQ(OpenInputStream(0, false, true), FileStatus::kDone);
  SetFileName(Path("f.txt"));
  ASSERT_EQ(OpenOutputStream(0, false, false), 0);
  ASSERT_EQ(Write("new"), FileStatus::kDone);
  const std::string temporary = ZOutputFile(0).temporary_name;
  ASSERT_EQ(unlink(Path("f.txt").c_str()), 0);
  g_file_faults.rename_errno = EIO;
  int status = -1;
  try {
    (void)CloseOutputStream(0);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  CloseInputStream(0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(TakeOutput(), "?SYS   Input/output error\r\n?UCO   unable to close output file\r\n"
                          "% Output kept in " + temporary + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("f.txt")));
  EXPECT_EQ(ReadFile(temporary.substr(dir_.size() + 1)), "new");
}

// The file layer itself reports nothing: it returns what happened, with
// errno, and keeps the stream's file; the stream routines above report it
// (each failure once: SYS first, then the command's code).
TEST_F(FileIoTest, FileLayerReturnsResultsAndTypesNothing) {
  EXPECT_EQ(ZOpenInput(0, Path("none"), false, true), FileStatus::kNotFound);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ZOpenInput(0, std::string_view("a\0b", 3), false, true), FileStatus::kFailed);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ZOpenInput(0, dir_, false, true), FileStatus::kFailed);
  EXPECT_EQ(errno, EISDIR);
  OutputKind kind = OutputKind::kDevice;
  Leftovers leftovers;
  EXPECT_EQ(ZOpenOutput(0, dir_, false, &kind, &leftovers), FileStatus::kFailed);
  EXPECT_EQ(errno, EISDIR);
  const std::string text = "x";
  const ByteRun run{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  EXPECT_EQ(ZWriteText(1, std::span<const ByteRun>(&run, 1)), FileStatus::kFailed);
  EXPECT_EQ(errno, EBADF);
  ReadResult got{};
  uint8_t line[8];
  EXPECT_EQ(ZReadLine(line, sizeof line, 1, true, &got), FileStatus::kFailed);
  EXPECT_EQ(errno, EBADF);
  // The three kinds of output.
  WriteFile("old", "old");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct {
    const char* name;
    OutputKind kind;
  } kinds[] = {{"new", OutputKind::kNewFile}, {"old", OutputKind::kSuperseding}, {"fifo", OutputKind::kDevice}};
  for (const auto& k : kinds) {
    ASSERT_EQ(ZOpenOutput(2, Path(k.name), false, &kind, &leftovers), FileStatus::kDone) << k.name;
    EXPECT_EQ(kind, k.kind) << k.name;
    EXPECT_EQ(ZCloseDeleteOutput(2), CloseStatus::kClosed) << k.name;
  }
  close(reader);
  // A failed flush stays with the layer's record of the output.
  ASSERT_EQ(ZOpenOutput(0, Path("old"), false, &kind, &leftovers), FileStatus::kDone);
  g_file_faults.fsync_errno = ENOSPC;
  CloseFindings found;
  EXPECT_EQ(ZCloseOutput(0, &found), CloseStatus::kWriteFailed);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ZCloseOutput(0, &found), CloseStatus::kWriteFailed);
  EXPECT_GE(ZOutputFile(0).fd, 0);
  EXPECT_EQ(ZCloseDeleteOutput(0), CloseStatus::kClosed);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(ReadFile("old"), "old");
  EXPECT_EQ(Listing(), "fifo old");
}

TEST_F(FileIoTest, ReadLineCases) {
  struct Case {
    std::string content;
    int16_t ez;
    int32_t maximum;
    std::string reads;
  };
  // clang-format on
  // clang-format off
  const Case cases[] = {
      {"a\nbc", 0, 32767, "2:a\n|2:bc|0:|"},
      {"a\r\nb\n", 0, 32767, "3:a\r\n|2:b\n|0:|"},
      {"a\vb\fc\n", 0, 32767, "2:a\v|1:b+FF|2:c\n|0:|"},
      {"\f\f", 0, 32767, "0:+FF|0:+FF|0:|"},
      {"a\fb\n", 128, 32767, "4:a\fb\n|0:|"},
      {"abcdef\n", 0, 3, "3:abc|3:def|1:\n|0:|"},
      {std::string(70000, 'x'), 0, 40000, "32767|32767|4466|0:|"},
      {"", 0, 32767, "0:|"},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteFile("in", c.content);
    SetFileName(Path("in"));
    ASSERT_EQ(OpenInputStream(0, false, true), FileStatus::kDone);
    g_flags.ez = c.ez;
    EXPECT_EQ(ReadAllLines(0, c.maximum), c.reads) << c.content.substr(0, 20);
    CloseInputStream(0);
    EXPECT_EQ(g_streams.input[0].end_of_file, -1);  // kept after closing
  }
}

TEST_F(FileIoTest, InputOpening) {
  // Missing, report off: nothing said, not found.
  SetFileName(Path("none"));
  EXPECT_EQ(OpenInputStream(0, false, false), FileStatus::kNotFound);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(OpenInputStream(0, false, true), FileStatus::kFailed);
  EXPECT_EQ(TakeOutput(), "?SYS   No such file or directory\r\n?UFI   unable to open file " + Path("none") +
                              " for input\r\n");
  // A directory is not a file to read, whatever report says.
  SetFileName(dir_);
  EXPECT_EQ(OpenInputStream(0, false, false), FileStatus::kFailed);
  EXPECT_EQ(TakeOutput(), "?SYS   Is a directory\r\n?UFI   unable to open file " + dir_ + " for input\r\n");
  EXPECT_FALSE(g_streams.input[0].open);
  // Reopening a stream clears its end-of-file flag.
  WriteFile("e", "");
  SetFileName(Path("e"));
  ASSERT_EQ(OpenInputStream(0, false, true), FileStatus::kDone);
  EXPECT_EQ(ReadAllLines(0), "0:|");
  ASSERT_EQ(OpenInputStream(0, false, true), FileStatus::kDone);
  EXPECT_EQ(g_streams.input[0].end_of_file, 0);
}

// What a regular file still holds for the reader: its size less what was
// passed on, buffered bytes counting as not passed on, and what it holds
// now when it grows or shrinks; nothing once the end is found, and nothing
// for what cannot tell (a FIFO, a closed stream).
TEST_F(FileIoTest, InputBytesLeftFollowTheReaderAndTheFile) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile("in", text);
  EXPECT_EQ(ZInputBytesLeft(0), 0);
  SetFileName(Path("in"));
  ASSERT_EQ(OpenInputStream(0, false, true), FileStatus::kDone);
  EXPECT_EQ(ZInputBytesLeft(0), static_cast<int64_t>(text.size()));
  uint8_t line[100];
  ReadResult got{};
  ASSERT_EQ(ZReadLine(line, sizeof line, 0, true, &got), FileStatus::kDone);
  EXPECT_EQ(got.count, 7);
  EXPECT_EQ(ZInputBytesLeft(0), static_cast<int64_t>(text.size()) - 7);
  // Past the first block read: the rest of it is buffered, the file holds more.
  std::vector<uint8_t> block(200000);
  ASSERT_EQ(ZReadLines(block.data(), 100000, 1000, 0, true, &got), FileStatus::kDone);
  EXPECT_EQ(ZInputBytesLeft(0), static_cast<int64_t>(text.size()) - 7 - got.count);
  const int64_t passed_on = 7 + got.count;
  {
    FILE* f = std::fopen(Path("in").c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs("one more\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(ZInputBytesLeft(0), static_cast<int64_t>(text.size()) + 9 - passed_on);
  // Cut below what was read: only the buffered bytes are left.
  ASSERT_EQ(::truncate(Path("in").c_str(), 1000), 0);
  const int64_t buffered = ZInputBytesLeft(0);
  EXPECT_GT(buffered, 0);
  EXPECT_LT(buffered, 65536);
  ASSERT_EQ(ZReadLines(block.data(), 200000, 1000, 0, true, &got), FileStatus::kDone);
  EXPECT_EQ(got.count, buffered);
  EXPECT_TRUE(got.end_of_file);
  EXPECT_EQ(ZInputBytesLeft(0), 0);
  CloseInputStream(0);
  EXPECT_EQ(ZInputBytesLeft(0), 0);

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open(Path("fifo").c_str(), O_WRONLY);
    if (fd >= 0) {
      (void)!write(fd, "a\nb\n", 4);
      close(fd);
    }
  });
  SetFileName(Path("fifo"));
  ASSERT_EQ(OpenInputStream(0, false, true), FileStatus::kDone);
  EXPECT_EQ(ZInputBytesLeft(0), 0);
  writer.join();
  CloseInputStream(0);
}

TEST_F(FileIoTest, IndirectFileDefaults) {
  ASSERT_EQ(mkdir(Path("lib").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("lib.d").c_str(), 0755), 0);
  WriteFile("lib/fix.kuv", "lib");
  WriteFile("lib.d/fix.kuv", "dotted");
  WriteFile("here.x", "here");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(Path("lib").c_str()), 0);
  struct Case {
    const char* name;
    const char* library;
    FileStatus result;
    const char* opened_as;
  };
  // clang-format off
  const Case cases[] = {
      {"./fix", nullptr, FileStatus::kDone, "./fix.kuv"},            // last component without "."
      {"../lib.d/fix", nullptr, FileStatus::kDone, "../lib.d/fix.kuv"},
      {"fix.kuv", nullptr, FileStatus::kDone, "fix.kuv"},
      {"here.x", "..", FileStatus::kDone, "here.x"},                  // a library value without "/"
      {"here", "../", FileStatus::kNotFound, "here.kuv"},     // extension added before the library
  };
  // clang-format on
  for (const Case& c : cases) {
    if (c.library) {
      setenv("KUV$LIBRARY", c.library, 1);
    } else {
      unsetenv("KUV$LIBRARY");
    }
    SetFileName(c.name);
    EXPECT_EQ(OpenInputStream(3, true, false), c.result) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_file_name.data), g_file_name.length), c.opened_as);
    CloseInputStream(3);
  }
  unsetenv("KUV$LIBRARY");
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(TakeOutput(), "");
}

}  // namespace

namespace {

// Where hard links are impossible the old file is copied to its backup
// name; where the target cannot be renamed over (a file mounted on its
// own) the new text is copied into it.
TEST_F(FileIoTest, FallbacksWhenLinksOrRenamesAreImpossible) {
  // No links on the file system; a target that is a mount point of its own.
  for (const int link_errno : {EPERM, EXDEV}) {
    std::remove(Path("f.txt.bak").c_str());
    WriteFile("f.txt", "old");
    chmod(Path("f.txt").c_str(), 0640);
    g_file_faults.link_errno = link_errno;
    ASSERT_EQ(WriteThrough("f.txt", "new", true), 0) << link_errno;
    EXPECT_EQ(ReadFile("f.txt"), "new");
    EXPECT_EQ(ReadFile("f.txt.bak"), "old");
    struct stat st;
    ASSERT_EQ(stat(Path("f.txt.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(), "f.txt f.txt.bak");
  }

  g_file_faults.rename_errno = EBUSY;
  ASSERT_EQ(WriteThrough("f.txt", "newer", false), 0);
  EXPECT_EQ(ReadFile("f.txt"), "newer");
  EXPECT_EQ(Listing(), "f.txt f.txt.bak");

  // The same with a backup linked to the old file: the text copied in
  // place must not go into the backup as well.
  g_file_faults.rename_errno = EBUSY;
  g_file_faults.renames_before_fault = 1;  // the backup's own rename works
  ASSERT_EQ(WriteThrough("f.txt", "newest", true), 0);
  EXPECT_EQ(ReadFile("f.txt"), "newest");
  EXPECT_EQ(ReadFile("f.txt.bak"), "newer");
  EXPECT_EQ(Listing(), "f.txt f.txt.bak");
  TakeOutput();
}

// A file whose owner and group the new one could not be given (a user
// saving another user's file that the user may write) gets the new text
// copied in: it keeps its owner, its inode and everything else.
TEST_F(FileIoTest, FileWhoseOwnerCannotBeGivenIsCopiedInto) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteFile("f.txt", "old");
  ASSERT_EQ(chown(Path("f.txt").c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(Path("f.txt").c_str(), 0664), 0);
  struct stat before, after;
  ASSERT_EQ(stat(Path("f.txt").c_str(), &before), 0);
  g_file_faults.chown_errno = EPERM;
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    const std::string old_text = ReadFile("f.txt");
    ASSERT_EQ(WriteThrough("f.txt", "new text " + std::to_string(backup), backup), 0);
    ASSERT_EQ(stat(Path("f.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(ReadFile("f.txt"), "new text " + std::to_string(backup));
    if (backup) {
      EXPECT_EQ(ReadFile("f.txt.bak"), old_text);
    }
  }
  EXPECT_EQ(Listing(), "f.txt f.txt.bak");
  TakeOutput();
}

// The file that replaces another carries its ACL and its extended
// attributes: a 0640 file whose ACL gives one more user read access stays
// 0640 with that ACL. So does a backup that had to be a copy.
TEST_F(FileIoTest, ReplacementKeepsAclAndAttributes) {
  const char kAcl[] = "user::rw-\nuser:4321:r--\ngroup::r--\nmask::r--\nother::---\n";
  auto acl_text = [&](const std::string& name) {
    acl_t acl = acl_get_file(Path(name).c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return std::string("<none>");
    char* text = acl_to_any_text(acl, nullptr, '\n', TEXT_NUMERIC_IDS);
    std::string result = text != nullptr ? std::string(text) + "\n" : "<none>";
    acl_free(text);
    acl_free(acl);
    return result;
  };
  auto attribute = [&](const std::string& name) {
    char value[64] = {};
    const ssize_t n = getxattr(Path(name).c_str(), "user.kuv", value, sizeof value - 1);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(n));
  };
  WriteFile("f.txt", "old");
  acl_t acl = acl_from_text(kAcl);
  ASSERT_NE(acl, nullptr);
  const int set = acl_set_file(Path("f.txt").c_str(), ACL_TYPE_ACCESS, acl);
  acl_free(acl);
  if (set != 0) GTEST_SKIP() << "no ACLs on this file system";
  if (setxattr(Path("f.txt").c_str(), "user.kuv", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user attributes here";
  ASSERT_EQ(acl_text("f.txt"), kAcl);
  for (const int link_errno : {0, EPERM}) {
    SCOPED_TRACE(link_errno == 0 ? "linked backup" : "copied backup");
    g_file_faults.link_errno = link_errno;
    struct stat before, after;
    ASSERT_EQ(stat(Path("f.txt").c_str(), &before), 0);
    ASSERT_EQ(WriteThrough("f.txt", "new " + std::to_string(link_errno), true), 0);
    ASSERT_EQ(stat(Path("f.txt").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    for (const char* name : {"f.txt", "f.txt.bak"}) {
      EXPECT_EQ(acl_text(name), kAcl) << name;
      EXPECT_EQ(attribute(name), "kept") << name;
    }
  }
  EXPECT_EQ(TakeOutput(), "");
}

// A FIFO that has nothing more to give or take: a pending Ctrl-C ends the
// wait at once. A read keeps what came, even half a line; a write leaves
// what the FIFO took, and the output takes the next write as usual.
TEST_F(FileIoTest, ControlCEndsAWaitOnAFifo) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int other_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other_end, 0);
  ASSERT_EQ(write(other_end, "one\nhalf", 8), 8);
  ASSERT_EQ(Run("ER" + fifo + "\x1b"), 0);
  g_interrupt_flag = 1;
  EXPECT_EQ(ReadPage(), kFailure);
  g_interrupt_flag = 0;
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(BufferText(), "one\nhalf");
  EXPECT_TRUE(g_streams.input[0].open);
  EXPECT_FALSE(g_streams.input[0].end_of_file);

  ASSERT_EQ(Run("EW" + fifo + "\x1b"), 0);
  const std::string big(1 << 20, 'w');
  g_interrupt_flag = 1;
  EXPECT_EQ(Write(big), FileStatus::kInterrupted);
  g_interrupt_flag = 0;
  EXPECT_EQ(TakeOutput(), "");
  std::string taken;
  char chunk[65536];
  for (ssize_t n; (n = read(other_end, chunk, sizeof chunk)) > 0;) taken.append(chunk, n);
  EXPECT_GT(taken.size(), 0u);
  EXPECT_LT(taken.size(), big.size());
  EXPECT_EQ(Write("next"), FileStatus::kDone);
  EXPECT_EQ(read(other_end, chunk, sizeof chunk), 4);
  DeleteOutputStream(0);
  close(other_end);
}

}  // namespace

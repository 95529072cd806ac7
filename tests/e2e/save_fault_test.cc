// Saves that fail part-way, on the real program: a flush that fails on a
// disk that took every write, an output that cannot be put in place, a
// temporary file another program removes, EK after a failure. The text in
// the buffer, the pages written and the user's file are never lost, and
// every file a message names holds what it says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kEsc2 = "\x1b\x1b";

// The first name in a directory that begins with prefix, or "".
std::string NameStartingWith(const std::string& directory, const std::string& prefix) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) return name;
  }
  return "";
}

// A small ext2 file system on a loop device whose image lies, sparse, on a
// small tmpfs: once that tmpfs is full, the file system still takes every
// write into memory, and only the flush finds that the blocks cannot be
// written. Needs root and loop devices; the test is skipped without them.
class SmallDisk {
 public:
  SmallDisk() {
    if (scratch_.path().empty()) return;
    back_ = scratch_.Path("back");
    mount_ = scratch_.Path("disk");
    fs::create_directory(back_);
    fs::create_directory(mount_);
    if (!Run("mount -t tmpfs -o size=8m tmpfs " + back_)) return;
    back_mounted_ = true;
    const std::string image = back_ + "/disk.img";
    // A loop mount lets go of its device when it is unmounted.
    if (!Run("truncate -s 64M " + image) || !Run("mkfs.ext2 -q -F " + image) ||
        !Run("mount -o loop " + image + " " + mount_)) {
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) Run("umount " + mount_);
    if (back_mounted_) Run("umount -l " + back_);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ready() const { return mounted_; }
  const std::string& path() const { return mount_; }
  // Fills the tmpfs under the image, so that no block written from now on
  // reaches it; what the file system already wrote is there.
  bool Fill() { return Run("sync && dd if=/dev/zero of=" + back_ + "/filler bs=64k 2>/dev/null; true"); }
  void Free() { fs::remove(back_ + "/filler"); }

 private:
  static bool Run(const std::string& command) {
    const std::string line = "PATH=/usr/sbin:/sbin:/usr/bin:/bin; { " + command + "; } >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }

  ScratchDirectory scratch_{"disk"};
  std::string back_, mount_;
  bool back_mounted_ = false, mounted_ = false;
};

// Types a command string and waits for the next prompt.
bool Command(PtySession& kuv, const std::string& keys, int timeout_ms = 5000) {
  kuv.Take();
  kuv.Type(keys);
  return kuv.WaitFor("$$", timeout_ms) && kuv.WaitFor("*", timeout_ms);
}

std::string ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string text;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  return text;
}

// EX on a disk that takes the writes but cannot flush them: the failure is
// told, the page stays in the buffer and the file as it was; once there is
// room, EX again writes everything and leaves.
TEST(FlushFailureTest, ExitKeepsThePageAndSucceedsOnceThereIsRoom) {
  SmallDisk disk;
  if (!disk.ready())
    GTEST_SKIP() << "cannot mount a loop-device file system here (needs root and /dev/loop*)";
  std::string old;
  while (old.size() < 2000000) old += std::string(63, 'x') + "\n";
  const std::string file = disk.path() + "/notes.txt";
  {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(disk.Fill());
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  ASSERT_TRUE(Command(kuv, "EB" + file + kEsc2));
  ASSERT_TRUE(Command(kuv, "YIedit\n" + kEsc2));
  kuv.Take();
  kuv.Type("EX" + kEsc2);
  ASSERT_TRUE(kuv.WaitFor("?UWL   unable to write line to output file", 20000)) << kuv.Take();
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Take();
  kuv.Type("Z=" + kEsc2);
  ASSERT_TRUE(kuv.WaitFor(std::to_string(old.size() + 5) + "\r")) << kuv.Take();
  EXPECT_TRUE(ReadFile(file) == old);
  disk.Free();
  kuv.Type("EX" + kEsc2);
  EXPECT_EQ(kuv.WaitForExit(20000), 0) << kuv.Take();
  EXPECT_TRUE(ReadFile(file) == "edit\n" + old);
  EXPECT_TRUE(ReadFile(file + ".bak") == old);
}

// After a failure, EK keeps the temporary file when it holds edited pages
// that P wrote, which are nowhere else, and names it; without a failure,
// or with nothing edited in it, EK deletes it as always.
TEST(KillAfterFailureTest, KeepsEditedPagesAndNamesThem) {
  const std::string page(3000, 'x');
  const std::string old = page + "\f" + page + "\f" + page;
  struct Case {
    const char* name;
    std::string keys;
    bool kept;
  };
  // clang-format off
  const Case cases[] = {
      {"EditedPagesThenFailure", "Iedit\n" + kEsc2 + "P" + kEsc2 + "P" + kEsc2, true},
      {"UneditedPagesThenFailure", "2P" + kEsc2, false},
      {"EditedPagesNoFailure", "Iedit\n" + kEsc2 + "P" + kEsc2, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScratchDirectory dir("ek");
    ASSERT_FALSE(dir.path().empty());
    dir.Write("old.txt", old);
    const RunResult r = RunLimited("EBold.txt" + kEsc2 + "Y" + kEsc2 + c.keys + "EK" + kEsc2 + "EX" + kEsc2,
                                   dir.path(), 5000);
    ASSERT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(dir.Read("old.txt"), old) << c.name;
    const std::string temporary = NameStartingWith(dir.path(), ".old.txt.kuv-");
    if (c.kept) {
      ASSERT_NE(temporary, "") << c.name << ": " << dir.Listing();
      EXPECT_EQ(dir.Read(temporary), "edit\n" + page + "\f") << c.name;
      EXPECT_NE(r.output.find("% EK kept " + temporary +
                              ", which holds the 1 page written with P; old.txt still has the originals\n"),
                std::string::npos)
          << c.name << ": " << r.output;
    } else {
      EXPECT_EQ(temporary, "") << c.name;
      EXPECT_EQ(r.output.find("% EK kept"), std::string::npos) << c.name;
    }
  }
}

// A new file whose name another program took meanwhile cannot be put in
// place: UCO ends the editor, the text written stays in the temporary file
// it names, and the changed buffer is saved as at a hangup.
TEST(NotPlacedTest, BufferIsSavedBeforeTheEditorEnds) {
  ScratchDirectory dir("uco");
  ASSERT_FALSE(dir.path().empty());
  // E% makes new.txt while the output of that name is open.
  const RunResult r = RunWithPipe("EWnew.txt" + kEsc2 + "Iwritten\n" + kEsc2 + "HPW" + kEsc2 + "HK" + kEsc2 +
                                      "Ithe buffer\n" + kEsc2 + "HXA" + kEsc2 + "E%Anew.txt" + kEsc2 + "EF" +
                                      kEsc2 + "1=" + kEsc2,
                                  {}, dir.path());
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  const std::string temporary = NameStartingWith(dir.path(), ".new.txt.kuv-");
  ASSERT_NE(temporary, "") << dir.Listing();
  EXPECT_EQ(dir.Read(temporary), "written\n");
  EXPECT_EQ(dir.Read("new.txt"), "the buffer\n");
  EXPECT_EQ(dir.Read("kuv.hup"), "the buffer\n");
  EXPECT_NE(r.output.find("?UCO   unable to close output file\n% Output kept in " + temporary +
                          "\n% Edits saved in kuv.hup\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("\n1\n"), std::string::npos) << "the editor ended at UCO";
}

// Another program removes the temporary file while the editor writes it:
// the text lives on in the open file and is put into a fresh one, so EX
// puts the whole new text in place; at a hangup it goes to NAME.hup.
TEST(RemovedTemporaryTest, TextIsWrittenAnewFromTheOpenFile) {
  const std::string page(3000, 'x');
  const std::string old = page + "\f" + page;
  for (const bool hangup : {false, true}) {
    ScratchDirectory dir("removed");
    ASSERT_FALSE(dir.path().empty());
    dir.Write("notes.txt", old);
    PtySession kuv;
    ASSERT_TRUE(kuv.started());
    ASSERT_TRUE(kuv.WaitFor("*"));
    ASSERT_TRUE(Command(kuv, "EB" + dir.Path("notes.txt") + kEsc2));
    ASSERT_TRUE(Command(kuv, "YIedit\n" + kEsc2));
    ASSERT_TRUE(Command(kuv, "P" + kEsc2));
    const std::string temporary = NameStartingWith(dir.path(), ".notes.txt.kuv-");
    ASSERT_NE(temporary, "");
    fs::remove(dir.Path(temporary));
    kuv.Take();
    if (hangup) {
      kuv.Signal(SIGHUP);
      EXPECT_EQ(kuv.WaitForExit(), 1);
      EXPECT_EQ(dir.Read("notes.txt.hup"), "edit\n" + page + "\f" + page);
      EXPECT_EQ(dir.Read("notes.txt"), old);
      EXPECT_EQ(dir.Listing(), "notes.txt notes.txt.hup");
    } else {
      kuv.Type("EX" + kEsc2);
      EXPECT_EQ(kuv.WaitForExit(), 0) << kuv.Take();
      EXPECT_EQ(dir.Read("notes.txt"), "edit\n" + page + "\f" + page);
      EXPECT_EQ(dir.Read("notes.txt.bak"), old);
      EXPECT_EQ(dir.Listing(), "notes.txt notes.txt.bak");
    }
  }
}

// The next run names the edits a hangup saved only in a regular file that
// this user's editor could have written: not a symbolic link, not another
// user's file.
TEST(HangupNoticeOwnerTest, OnlyThisUsersRegularFilesAreNamed) {
  struct Case {
    const char* name;
    void (*make)(const ScratchDirectory& dir);
    const char* notice;  // "" for none
  };
  // clang-format off
  const Case cases[] = {
      {"Regular", [](const ScratchDirectory& d) { d.Write("notes.txt.hup", "saved"); },
       "% Edits saved at a hangup are in notes.txt.hup\n"},
      {"SymbolicLink",
       [](const ScratchDirectory& d) {
         d.Write("elsewhere", "saved");
         fs::create_symlink("elsewhere", d.Path("notes.txt.hup"));
       },
       ""},
      {"AnotherUsers",
       [](const ScratchDirectory& d) {
         d.Write("notes.txt.hup", "saved");
         if (chown(d.Path("notes.txt.hup").c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
           fs::remove(d.Path("notes.txt.hup"));  // nothing to see: the case shows no notice either way
         }
       },
       ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScratchDirectory dir("notice");
    ASSERT_FALSE(dir.path().empty());
    dir.Write("notes.txt", "text\n");
    c.make(dir);
    const RunResult r = RunWithPipe("ERnotes.txt" + kEsc2, {}, dir.path());
    if (*c.notice != '\0') {
      EXPECT_NE(r.output.find(c.notice), std::string::npos) << c.name << ": " << r.output;
    } else {
      EXPECT_EQ(r.output.find("% Edits saved at a hangup"), std::string::npos) << c.name << ": " << r.output;
    }
  }
}

}  // namespace

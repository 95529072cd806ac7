// The real program saving files it must copy the new text into (a file
// with other hard links, another user's file), files with ACLs and
// extended attributes, and names too long for a backup's extension. Tests
// that need root (a loop mount, another user) skip where they cannot have it.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kEsc2 = "\x1b\x1b";

// Keys that insert about kilobytes KB of lines at the pointer.
std::string InsertKilobytes(int kilobytes) {
  return std::to_string(kilobytes) + "<@I/" + std::string(1023, 'y') + "\n/>";
}

// Runs the keys in the directory with a scratch home, as uid and gid when given.
RunResult RunKeys(const std::string& keys, const std::string& directory, int uid = -1, int gid = -1,
                  const std::vector<std::string>& args = {}) {
  ProgramRun run;
  run.directory = directory;
  run.args = args;
  run.environment = {"HOME=" + directory, "XDG_STATE_HOME=" + directory + "/.state", "PATH=/usr/bin:/bin"};
  run.keys = keys;
  run.uid = uid;
  run.gid = gid;
  return RunProgram(run);
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A small ext2 file system on a loop device: it has no fallocate.
class Ext2Mount {
 public:
  explicit Ext2Mount(const ScratchDirectory& dir) : image_(dir.Path("fs.img")), point_(dir.Path("mnt")) {
    if (geteuid() != 0) {
      why_ = "mounting a file system needs root";
      return;
    }
    fs::create_directory(point_);
    const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, 4 << 20) != 0) why_ = "no room for the image";
    if (fd >= 0) close(fd);
    if (why_.empty() && std::system(("mkfs.ext2 -q -F -m 0 " + image_ + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "mkfs.ext2 failed (e2fsprogs missing?)";
    }
    if (why_.empty() &&
        std::system(("mount -o loop " + image_ + " " + point_ + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "no loop mount here";
    }
    mounted_ = why_.empty();
  }
  ~Ext2Mount() {
    if (mounted_) (void)std::system(("umount " + point_ + " >/dev/null 2>&1").c_str());
  }
  Ext2Mount(const Ext2Mount&) = delete;
  Ext2Mount& operator=(const Ext2Mount&) = delete;
  const std::string& why_not() const { return why_; }
  std::string Path(const std::string& name) const { return point_ + "/" + name; }
  const std::string& point() const { return point_; }

 private:
  std::string image_, point_, why_;
  bool mounted_ = false;
};

// Fills the file system at point until only free_bytes are left, with the file filler.
bool FillUpTo(const std::string& filler, const std::string& point, int64_t free_bytes) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::string block(65536, 'f');
  int64_t size = 0;
  for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) size += n;
  (void)fsync(fd);
  struct statvfs vfs;
  const bool ok =
      statvfs(point.c_str(), &vfs) == 0 && ftruncate(fd, size - free_bytes) == 0 && fsync(fd) == 0;
  close(fd);
  return ok;
}

// On ext2 a hard-linked file is copied into only once its room has been
// taken by writing the new text's extension: without room both names keep
// the old text and the save fails as at a full disk; with room both get
// the whole new text, and the file keeps its inode.
TEST(CopyInPlaceTest, RoomIsTakenFirstWhereThereIsNoFallocate) {
  ScratchDirectory dir("inplace");
  ASSERT_FALSE(dir.path().empty());
  Ext2Mount ext2(dir);
  if (!ext2.why_not().empty()) GTEST_SKIP() << ext2.why_not();
  std::string old_text;
  while (old_text.size() < 20000) old_text += "an old line of the file\n";
  {
    std::FILE* f = std::fopen(ext2.Path("a.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(old_text.data(), 1, old_text.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(link(ext2.Path("a.txt").c_str(), ext2.Path("other").c_str()), 0);
  const ino_t inode = InodeOf(ext2.Path("a.txt"));
  auto read = [&](const std::string& name) {
    std::string text;
    if (std::FILE* f = std::fopen(ext2.Path(name).c_str(), "r")) {
      char chunk[65536];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
      std::fclose(f);
    }
    return text;
  };
  const std::string keys = "EBa.txt" + kEsc2 + "Y" + kEsc2 + InsertKilobytes(200) + kEsc2 + "EX" + kEsc2;
  // Room for the backup's copy and the temporary file, not for the extension.
  ASSERT_TRUE(FillUpTo(ext2.Path("filler"), ext2.point(), 300 << 10));
  RunResult r = RunKeys(keys, ext2.point());
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.output.find("?SYS   No space left on device\n?UWL   unable to write line to output file\n"),
            std::string::npos)
      << r.output.substr(r.output.size() > 600 ? r.output.size() - 600 : 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(read("a.txt") == old_text) << read("a.txt").size() << " bytes";
  EXPECT_TRUE(read("other") == old_text) << read("other").size() << " bytes";

  ASSERT_EQ(truncate(ext2.Path("filler").c_str(), 0), 0);
  r = RunKeys(keys, ext2.point());
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0) << r.output.substr(r.output.size() > 600 ? r.output.size() - 600 : 0);
  const std::string new_text = read("a.txt");
  EXPECT_EQ(new_text.size(), old_text.size() + 200 * 1024);
  EXPECT_TRUE(new_text.ends_with(old_text));
  EXPECT_TRUE(read("other") == new_text);
  EXPECT_TRUE(read("a.txt.bak") == old_text);
  EXPECT_EQ(InodeOf(ext2.Path("a.txt")), inode);
}

// The name of the file in directory whose name holds part, or "".
std::string FileWith(const std::string& directory, const std::string& part) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) return name;
  }
  return "";
}

// SIGKILL while the new text is copied into a hard-linked file: the
// temporary file is named as such meanwhile, and the next ER of the file
// says in one "%" line that it may be damaged and where both texts are.
TEST(CopyInPlaceTest, KilledCopyIsToldAtTheNextOpen) {
  // The kill comes once the mark is seen; a larger file if the copy was
  // over before it could come.
  for (size_t megabytes = 32; megabytes <= 256; megabytes *= 2) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    ScratchDirectory dir("inplace");
    ASSERT_FALSE(dir.path().empty());
    std::string old_text;
    const std::string line = std::string(63, 'x') + "\n";
    old_text.reserve(megabytes << 20);
    while (old_text.size() < (megabytes << 20)) old_text += line;
    dir.Write("big.txt", old_text);
    ASSERT_EQ(link(dir.Path("big.txt").c_str(), dir.Path("other").c_str()), 0);
    ProgramRun run;
    run.directory = dir.path();
    run.environment = {"HOME=" + dir.path(), "PATH=/usr/bin:/bin"};
    run.keys = "EBbig.txt" + kEsc2 + "Y" + kEsc2 + "Ia new first line\n" + kEsc2 + "EX" + kEsc2;
    run.timeout_ms = 120000;
    run.signal_number = SIGKILL;
    run.signal_when = [&] { return !FileWith(dir.path(), "-inplace").empty(); };
    const RunResult r = RunProgram(run);
    ASSERT_FALSE(r.timed_out);
    const std::string marked = FileWith(dir.path(), "-inplace");
    if (marked.empty()) {
      EXPECT_EQ(r.exit_status, 0);
      continue;
    }
    EXPECT_EQ(r.exit_status, -1) << "killed";
    EXPECT_EQ(marked.substr(0, 13), ".big.txt.kuv-");
    EXPECT_TRUE(marked.ends_with("-inplace-bak")) << marked;
    EXPECT_TRUE(dir.Read(marked) == "a new first line\n" + old_text) << "the whole new text";
    EXPECT_TRUE(dir.Read("big.txt.bak") == old_text) << "the old text";
    const RunResult next = RunWithPipe("ERbig.txt" + kEsc2, {}, dir.path());
    EXPECT_NE(
        next.output.find(
            "% big.txt may be damaged: an editor ended while copying new text into it; " "the whole new text is in " +
            marked + ", the old text in big.txt.bak\n"),
        std::string::npos)
        << next.output;
    return;
  }
  FAIL() << "every copy was over before the kill";
}

// A user saving a group-writable file of another user: the new text is
// copied into it, so it keeps its owner, group, mode and inode.
TEST(AnotherUserTest, FileOfAnotherUserKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  ScratchDirectory dir("inplace");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.Write("theirs.txt", "their text\n", 0664);
  ASSERT_EQ(chown(dir.Path("theirs.txt").c_str(), 4321, 4322), 0);
  const ino_t inode = InodeOf(dir.Path("theirs.txt"));
  const RunResult r = RunKeys("EBtheirs.txt" + kEsc2 + "Y" + kEsc2 + "Iedited " + kEsc2 + "EX" + kEsc2,
                              dir.path(), 4323, 4322);
  EXPECT_EQ(r.exit_status, 0) << r.output;
  EXPECT_EQ(dir.Read("theirs.txt"), "edited their text\n");
  EXPECT_EQ(dir.Read("theirs.txt.bak"), "their text\n");
  struct stat st;
  ASSERT_EQ(stat(dir.Path("theirs.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(dir.Listing(), ".state theirs.txt theirs.txt.bak");
}

// An attribute the user may not set (security.*) cannot go with the new
// file: one "%" line names it.
TEST(AnotherUserTest, AttributeThatCannotBeKeptIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  ScratchDirectory dir("inplace");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.Write("mine.txt", "my text\n", 0644);
  ASSERT_EQ(chown(dir.Path("mine.txt").c_str(), 4323, 4322), 0);
  if (setxattr(dir.Path("mine.txt").c_str(), "security.kuvtest", "x", 1, 0) != 0) {
    GTEST_SKIP() << "no security attributes on this file system";
  }
  const RunResult r =
      RunKeys("EBmine.txt" + kEsc2 + "Y" + kEsc2 + "Iedited " + kEsc2 + "EX" + kEsc2, dir.path(), 4323, 4322);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.output.find(
                "% mine.txt was saved without its attribute security.kuvtest (Operation not permitted)\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(dir.Read("mine.txt"), "edited my text\n");
}

// The file that replaces another carries its ACL and extended attributes:
// a 0640 file whose ACL lets one more user read it stays 0640 with it.
TEST(AttributesTest, ReplacementKeepsAclAndAttributes) {
  ScratchDirectory dir("inplace");
  ASSERT_FALSE(dir.path().empty());
  dir.Write("f.txt", "old\n");
  const std::string file = dir.Path("f.txt");
  const char kAcl[] = "user::rw-\nuser:4321:r--\ngroup::r--\nmask::r--\nother::---";
  acl_t acl = acl_from_text(kAcl);
  ASSERT_NE(acl, nullptr);
  const int set = acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl);
  acl_free(acl);
  if (set != 0) GTEST_SKIP() << "no ACLs on this file system";
  if (setxattr(file.c_str(), "user.kuv", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
  const ino_t inode = InodeOf(file);
  const RunResult r = RunKeys("EBf.txt" + kEsc2 + "Y" + kEsc2 + "Inew " + kEsc2 + "EX" + kEsc2, dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output.find('%'), std::string::npos) << r.output;
  EXPECT_EQ(dir.Read("f.txt"), "new old\n");
  EXPECT_NE(InodeOf(file), inode) << "replaced, not copied into";
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  acl = acl_get_file(file.c_str(), ACL_TYPE_ACCESS);
  ASSERT_NE(acl, nullptr);
  char* text = acl_to_any_text(acl, nullptr, '\n', TEXT_NUMERIC_IDS);
  EXPECT_STREQ(text, kAcl);
  acl_free(text);
  acl_free(acl);
  char value[16] = {};
  EXPECT_EQ(getxattr(file.c_str(), "user.kuv", value, sizeof value - 1), 4);
  EXPECT_STREQ(value, "kept");
}

// A name too long to take ".bak" is edited, not opened read-only: the
// backup gets a shortened name, which a "%" line names.
TEST(LongNameTest, BackupGetsAShortenedName) {
  ScratchDirectory dir("inplace");
  ASSERT_FALSE(dir.path().empty());
  const std::string name = std::string(250, 'n') + ".txt";  // 254 bytes
  dir.Write(name, "old\n");
  const RunResult r = RunWithPipe("Iedited " + kEsc2 + "EX" + kEsc2, {name}, dir.path());
  EXPECT_EQ(r.exit_status, 0) << r.output;
  EXPECT_EQ(r.output.find("Can't write"), std::string::npos) << r.output;
  EXPECT_EQ(dir.Read(name), "edited old\n");
  const std::string backup = FileWith(dir.path(), "~");
  ASSERT_FALSE(backup.empty()) << dir.Listing();
  EXPECT_EQ(backup.size(), 255u);
  EXPECT_TRUE(backup.starts_with(name.substr(0, 242)) && backup.ends_with(".bak")) << backup;
  EXPECT_EQ(dir.Read(backup), "old\n");
  EXPECT_NE(r.output.find("% " + name + ".bak would be too long a name; the backup will be " + backup + "\n"),
            std::string::npos)
      << r.output;
}

}  // namespace

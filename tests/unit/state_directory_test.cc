// The per-user state directory: where it is, that it is made private, and
// when it is refused; and the name each directory's memory file gets.
#include "platform/state_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "support/scratch_directory.h"

namespace {

class StateDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }

  // The outcome and the path given.
  StatePlace Place(const char* subdirectory = "") {
    size_t length = 0;
    const StatePlace place = ZStateDirectory(subdirectory, buffer_, &length);
    path_ = place == StatePlace::kNoHome ? "" : std::string(buffer_.data(), length);
    return place;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info{};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  std::string saved_home_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
  ScratchDirectory home_{"state"};
  std::array<char, 4096> buffer_{};
  std::string path_;
};

TEST_F(StateDirectoryTest, MadePrivateUnderTheStateHome) {
  // The default is under HOME; everything missing is made, mode 0700.
  ASSERT_EQ(Place(), StatePlace::kReady);
  EXPECT_EQ(path_, home_.Path(".local/state/kuv"));
  EXPECT_EQ(ModeOf(home_.Path(".local")), 0700u);
  EXPECT_EQ(ModeOf(path_), 0700u);
  ASSERT_EQ(Place("memory"), StatePlace::kReady);
  EXPECT_EQ(path_, home_.Path(".local/state/kuv/memory"));
  EXPECT_EQ(ModeOf(path_), 0700u);
  // XDG_STATE_HOME wins when it is absolute (a trailing "/" is dropped);
  // a relative one is not used.
  setenv("XDG_STATE_HOME", home_.Path("xdg/").c_str(), 1);
  ASSERT_EQ(Place(), StatePlace::kReady);
  EXPECT_EQ(path_, home_.Path("xdg/kuv"));
  setenv("XDG_STATE_HOME", "relative/state", 1);
  ASSERT_EQ(Place(), StatePlace::kReady);
  EXPECT_EQ(path_, home_.Path(".local/state/kuv"));
  // No home at all.
  setenv("HOME", "", 1);
  EXPECT_EQ(Place(), StatePlace::kNoHome);
  unsetenv("HOME");
  EXPECT_EQ(Place(), StatePlace::kNoHome);
}

TEST_F(StateDirectoryTest, RefusedUnlessTheUsersAlone) {
  setenv("XDG_STATE_HOME", home_.path().c_str(), 1);
  const std::string kuv = home_.Path("kuv");
  ASSERT_EQ(mkdir(home_.Path("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink(home_.Path("elsewhere").c_str(), kuv.c_str()), 0);
  EXPECT_EQ(Place(), StatePlace::kUnsafe);
  EXPECT_EQ(path_, kuv);
  ASSERT_EQ(unlink(kuv.c_str()), 0);
  home_.Write("kuv", "a file");
  EXPECT_EQ(Place(), StatePlace::kUnsafe);
  ASSERT_EQ(unlink(kuv.c_str()), 0);
  ASSERT_EQ(mkdir(kuv.c_str(), 0700), 0);
  ASSERT_EQ(chmod(kuv.c_str(), 0770), 0);
  EXPECT_EQ(Place(), StatePlace::kUnsafe);
  ASSERT_EQ(chmod(kuv.c_str(), 0755), 0);  // others may read, not write
  EXPECT_EQ(Place(), StatePlace::kReady);
  // The subdirectory is held to the same rule.
  ASSERT_EQ(mkdir(home_.Path("kuv/memory").c_str(), 0722), 0);
  ASSERT_EQ(chmod(home_.Path("kuv/memory").c_str(), 0722), 0);
  EXPECT_EQ(Place("memory"), StatePlace::kUnsafe);
  EXPECT_EQ(path_, home_.Path("kuv/memory"));
  ASSERT_EQ(chmod(home_.Path("kuv/memory").c_str(), 0700), 0);
  // Another user's directory (the tests may run as root, who can give it
  // away; otherwise this part cannot be set up).
  if (geteuid() == 0) {
    ASSERT_EQ(chown(kuv.c_str(), 4242, 4242), 0);
    EXPECT_EQ(Place(), StatePlace::kUnsafe);
  }
}

TEST_F(StateDirectoryTest, FailuresAndLimits) {
  // A file where a directory above must be made: the system's reason stays.
  home_.Write("file", "");
  setenv("XDG_STATE_HOME", home_.Path("file/state").c_str(), 1);
  errno = 0;
  EXPECT_EQ(Place(), StatePlace::kFailed);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(path_, home_.Path("file/state/kuv"));
  // A buffer too small for the path is never overrun.
  setenv("XDG_STATE_HOME", home_.path().c_str(), 1);
  std::array<char, 8> small{};
  size_t length = 0;
  EXPECT_EQ(ZStateDirectory("", small, &length), StatePlace::kTooLong);
  // A subdirectory is one name.
  EXPECT_EQ(Place("a/b"), StatePlace::kTooLong);
  EXPECT_EQ(Place(".."), StatePlace::kTooLong);
}

std::string NameOf(const std::string& directory) {
  std::array<char, 256> name{};
  const size_t length = ZMemoryFileName(directory, name);
  EXPECT_EQ(name[length], '\0');
  return std::string(name.data(), length);
}

TEST(MemoryFileNameTest, EveryDirectoryHasANameOfItsOwn) {
  struct Case {
    std::string directory;
    std::string name;
  };
  // clang-format off
  const Case cases[] = {
      {"/", "%2F"},
      {"/home/sam/letters", "%2Fhome%2Fsam%2Fletters"},
      // "%" is escaped too, so "/a%2Fb" and "/a/b" differ.
      {"/a%2Fb", "%2Fa%252Fb"},
      {"/a/b", "%2Fa%2Fb"},
      {"/new\nline\x7f", "%2Fnew%0Aline%7F"},
      {"/caf\xc3\xa9 au lait", "%2Fcaf\xc3\xa9 au lait"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(NameOf(c.directory), c.name) << c.directory;
}

TEST(MemoryFileNameTest, ALongPathGetsAHashAndItsEnd) {
  // 84 "/" escaped: 252 characters, and the longest short form.
  const std::string fits(84, '/');
  EXPECT_EQ(NameOf(fits).size(), 252u);
  const std::string deep = "/" + std::string(300, 'a') + "/project/src";
  const std::string other = "/" + std::string(300, 'b') + "/project/src";
  const std::string name = NameOf(deep);
  EXPECT_LE(name.size(), 255u);
  EXPECT_NE(name.substr(0, 3), "%2F");
  EXPECT_EQ(name[16], '-');
  EXPECT_TRUE(name.ends_with("%2Fproject%2Fsrc")) << name;
  EXPECT_NE(name, NameOf(other));
  // No escape is cut in two at the start of the end kept.
  const std::string slashes = "/" + std::string(300, '/');
  const std::string cut = NameOf(slashes);
  EXPECT_EQ((cut.size() - 17) % 3, 0u);
  EXPECT_EQ(cut[17], '%');
  // A buffer that cannot hold the name gets none.
  std::array<char, 4> small{};
  EXPECT_EQ(ZMemoryFileName("/home", small), 0u);
}

TEST_F(StateDirectoryTest, TheCurrentDirectorysMemoryFile) {
  setenv("XDG_STATE_HOME", home_.path().c_str(), 1);
  std::array<char, 4096> cwd{};
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  size_t length = 0;
  bool made = false;
  const mode_t umask_before = umask(002);
  const StatePlace place = ZDirectoryMemoryFile(buffer_, &length, &made);
  umask(umask_before);
  ASSERT_EQ(place, StatePlace::kReady);
  const std::string path(buffer_.data(), length);
  EXPECT_EQ(path, home_.Path("kuv/memory/") + NameOf(cwd.data()));
  EXPECT_EQ(buffer_[length], '\0');
  // Made once, empty and private whatever the umask.
  EXPECT_TRUE(made);
  EXPECT_EQ(ModeOf(path), 0600u);
  ASSERT_EQ(ZDirectoryMemoryFile(buffer_, &length, &made), StatePlace::kReady);
  EXPECT_FALSE(made);
}

}  // namespace

// The history file: what one session adds the next one reads, sessions
// side by side keep each other's entries, the bounds hold, and a file that
// is not the user's own plain file is left alone.
#include "terminal/history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <string>

#include "file_scratch.h"

namespace {

class HistoryTest : public FileTest {
 protected:
  static void Add(const std::string& entry) {
    AddToHistory(std::span(reinterpret_cast<const uint8_t*>(entry.data()), entry.size()));
  }
  // The entries kept, oldest first, each followed by "|".
  static std::string Entries() {
    std::string all;
    for (int32_t i = 0; i < g_history.count; ++i) {
      const std::span<const uint8_t> e = HistoryEntry(i);
      all += std::string(e.begin(), e.end()) + "|";
    }
    return all;
  }
  static size_t Lines(const std::string& text) {
    size_t n = 0;
    for (const char c : text) n += c == '\n' ? 1 : 0;
    return n;
  }
};

// One entry a line, "\" and line breaks escaped, mode 0600; the next
// session reads the same entries back, and a backslash before anything
// else stands for itself.
TEST_F(HistoryTest, TheNextSessionReadsWhatThisOneAdded) {
  const std::string file = Path("history");
  ASSERT_TRUE(LoadCommandHistory(file.c_str()));
  EXPECT_EQ(g_history.count, 0);
  Add("a\\b");
  Add("I1\n2\x1b");
  Add("I1\n2\x1b");  // a repeat of the newest adds nothing
  EXPECT_EQ(ReadFile("history"), "a\\\\b\nI1\\n2\x1b\n");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  WriteFile("history", ReadFile("history") + "x\\q\\\n");
  ResetCommandHistory();
  ASSERT_TRUE(LoadCommandHistory(file.c_str()));
  EXPECT_EQ(Entries(), "a\\b|I1\n2\x1b|x\\q\\|");
  EXPECT_EQ(TakeOutput(), "");
}

// Each entry goes into the file as it is then: lines another session
// wrote meanwhile stay, and a line it just wrote is not written twice.
TEST_F(HistoryTest, SessionsSideBySideKeepEachOthersEntries) {
  WriteFile("history", "old\n");
  ASSERT_TRUE(LoadCommandHistory(Path("history").c_str()));
  WriteFile("history", "old\nother\n");
  Add("mine");
  EXPECT_EQ(ReadFile("history"), "old\nother\nmine\n");
  WriteFile("history", "old\nother\nmine\nsame");  // no line feed at its end
  Add("same");
  EXPECT_EQ(ReadFile("history"), "old\nother\nmine\nsame\nsame\n");
  WriteFile("history", "x\nshared\n");
  Add("shared");
  EXPECT_EQ(ReadFile("history"), "x\nshared\n");
  EXPECT_EQ(Entries(), "old|mine|same|shared|");
}

// The newest 1000 entries are kept, in memory and in the file, as far as
// 256 KB hold them; a file grown past that by hand is read from its
// newest whole line.
TEST_F(HistoryTest, TheOldestEntriesGoFirst) {
  ASSERT_TRUE(LoadCommandHistory(Path("history").c_str()));
  for (int i = 0; i <= kHistoryEntries; ++i) Add(std::to_string(i));
  EXPECT_EQ(g_history.count, kHistoryEntries);
  EXPECT_EQ(Entries().substr(0, 4), "1|2|");
  std::string file = ReadFile("history");
  EXPECT_EQ(Lines(file), static_cast<size_t>(kHistoryEntries));
  EXPECT_EQ(file.substr(0, 4), "1\n2\n");
  // Long entries: the bytes bound the history first.
  const int fit = kHistoryBytes / kHistoryEntryMaximum;
  for (char letter = 'a'; letter <= 'a' + fit; ++letter) {
    Add(std::string(static_cast<size_t>(kHistoryEntryMaximum), letter));
  }
  EXPECT_EQ(g_history.count, fit);
  EXPECT_EQ(HistoryEntry(0)[0], 'b');
  file = ReadFile("history");
  EXPECT_LE(file.size(), static_cast<size_t>(kHistoryBytes));
  EXPECT_EQ(Lines(file), static_cast<size_t>(fit));
  EXPECT_EQ(file[0], 'b');
  // A file longer than the history may be.
  std::string big;
  for (int i = 0; big.size() <= static_cast<size_t>(kHistoryBytes); ++i) {
    big += std::string(100, 'x') + std::to_string(i) + "\n";
  }
  WriteFile("history", big);
  ResetCommandHistory();
  ASSERT_TRUE(LoadCommandHistory(Path("history").c_str()));
  const std::span<const uint8_t> first = HistoryEntry(0);
  EXPECT_EQ(std::string(first.begin(), first.begin() + 100), std::string(100, 'x'));
}

// A history file that is a symbolic link is neither read nor written; the
// history lasts this session only.
TEST_F(HistoryTest, ALinkIsLeftAlone) {
  WriteFile("elsewhere", "secret\n");
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("history").c_str()), 0);
  EXPECT_FALSE(LoadCommandHistory(Path("history").c_str()));
  EXPECT_EQ(TakeOutput(), "%Ignoring unsafe history file \"" + Path("history") + "\"\r\n");
  Add("mine");
  EXPECT_EQ(Entries(), "mine|");
  EXPECT_EQ(ReadFile("elsewhere"), "secret\n");
  EXPECT_EQ(TakeOutput(), "");
}

// A write that fails is told once; the entries stay for this session.
TEST_F(HistoryTest, AFailedWriteIsToldOnce) {
  const std::string file = Path("gone") + "/history";
  ASSERT_TRUE(LoadCommandHistory(file.c_str()));
  Add("one");
  EXPECT_EQ(TakeOutput(), "%Can't write history file \"" + file + "\": No such file or directory\r\n");
  Add("two");
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(Entries(), "one|two|");
}

}  // namespace

// Files of generated content (form feeds, NULs, lone CRs, VT, lines longer
// than one read, up to a few MB) travel through the buffer by random runs of
// P, nP, A, :nA, Y and EC or EX. A small model of the page rules says what
// the output must hold: every byte of the input in order, except the form
// feeds that A swallows when it joins the next page to the buffer.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_scratch.h"

namespace {

const char kEsc[] = "\x1b";

// One line as the file layer reads it: up to and including LF or VT, or up
// to a form feed (dropped; it ends the page), or to the end of the file.
struct Line {
  std::string text;
  bool form_feed;
};

std::vector<Line> SplitLines(const std::string& file) {
  std::vector<Line> lines;
  std::string text;
  for (char c : file) {
    if (c == '\f') {
      lines.push_back({text, true});
      text.clear();
      continue;
    }
    text += c;
    if (c == '\n' || c == '\v') {
      lines.push_back({text, false});
      text.clear();
    }
  }
  if (!text.empty()) lines.push_back({text, false});
  return lines;
}

// The page rules on a model: the buffer, the form feed flag, the input's
// end-of-file flag, and what has been written.
struct PageModel {
  std::vector<Line> lines;  // the input
  size_t next = 0;          // the next line to read
  bool end_of_file = false;
  bool form_feed = false;
  std::string buffer;
  std::string output;

  // Appends one line; a read that finds nothing sets the end-of-file flag.
  void ReadLine() {
    form_feed = false;
    if (end_of_file) return;
    if (next == lines.size()) {
      end_of_file = true;
      return;
    }
    buffer += lines[next].text;
    form_feed = lines[next].form_feed;
    ++next;
  }
  void ReadPage() {
    do ReadLine();
    while (!end_of_file && !form_feed);
  }
  void WritePage() {
    output += buffer;
    if (form_feed) output += '\f';
    buffer.clear();
  }
  void Append() {
    if (!end_of_file) ReadPage();
  }
  void AppendLines(int n) {
    for (int i = 0; i < n && !end_of_file; ++i) ReadLine();
  }
  void Page(int n) {
    do {
      WritePage();
      ReadPage();
    } while (--n > 0 && !end_of_file);
  }
  void Yank() {
    buffer.clear();
    if (!end_of_file) ReadPage();
  }
  void Close() {
    if (!buffer.empty() || form_feed) WritePage();
    while (!end_of_file) {
      ReadPage();
      WritePage();
    }
  }
};

class RoundTripTest : public FileTest {
 protected:
  std::mt19937 rng_{20261222};
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // A file of about size bytes; with long_lines some lines pass 32767.
  std::string GenerateFile(int size, bool long_lines) {
    static const char kOrdinary[] = "abcdefgh \t\r\0XYZ";
    std::string file;
    while (static_cast<int>(file.size()) < size) {
      const int kind = Pick(0, 99);
      if (kind < 6) {
        file += '\f';
      } else if (kind < 9) {
        file += '\v';
      } else if (kind < 11 && long_lines) {
        file.append(static_cast<size_t>(Pick(32000, 70000)), static_cast<char>('a' + Pick(0, 25)));
        file += '\n';
      } else {
        const int length = Pick(0, 120);
        for (int i = 0; i < length; ++i) file += kOrdinary[Pick(0, sizeof kOrdinary - 2)];
        file += '\n';
      }
    }
    if (Pick(0, 3) == 0) file.resize(file.size() - 1);  // sometimes no final terminator
    return file;
  }

  // Runs random page commands on a file and checks the output against the
  // model; the file is opened with EB and closed with EX, or read with ER
  // and written with EW and EC. line_counts: :nA may be used (it counts
  // lines, which a line longer than one read would split).
  void RoundTrip(const std::string& file, bool line_counts) {
    KuvTest::SetUp();
    for (const char* name : {"in", "in.bak", "out"}) std::filesystem::remove(Path(name));
    WriteFile("in", file);
    const bool exit = Pick(0, 1) == 1;
    const std::string out = exit ? "in" : "out";
    std::string commands =
        exit ? "EB" + Path("in") + kEsc : "ER" + Path("in") + kEsc + "EW" + Path("out") + kEsc;
    PageModel model;
    model.lines = SplitLines(file);
    bool appended = false;  // A joins pages: only then may a form feed go
    commands += "Y";
    model.Yank();
    for (int step = Pick(0, 8); step > 0; --step) {
      const int n = Pick(1, 4);
      switch (Pick(line_counts ? 0 : 1, 3)) {
        case 0:
          commands += ':';
          commands += std::to_string(n) + "AUA";  // the value goes to register A
          model.AppendLines(n);
          appended = true;
          break;
        case 1:
          commands += "A";
          model.Append();
          appended = true;
          break;
        case 2:
          commands += "P";
          model.Page(1);
          break;
        case 3:
          commands += std::to_string(n) + "P";
          model.Page(n);
          break;
      }
    }
    commands += exit ? "EX" : "EC";
    model.Close();
    if (!appended) {
      ASSERT_TRUE(model.output == file);  // the model keeps every byte too
    }
    const int status = Run(commands);
    SCOPED_TRACE(commands.substr(commands.rfind(kEsc) + 1) + " on " + std::to_string(file.size()) +
                 " bytes; the terminal got " + TakeOutput() + "; files " + Listing());
    // A file that comes out as it went in is left as it was, with no backup.
    const bool unchanged = model.output == file;
    if (exit) {
      ASSERT_EQ(status, kExited);
      EXPECT_EQ(exit_status_, 0);
      if (!unchanged) {
        ASSERT_TRUE(ReadFile("in.bak") == file) << "the backup differs";
      }
    } else {
      ASSERT_EQ(status, 0);
    }
    EXPECT_EQ(TakeOutput(), "");  // no message, and no superseding notice
    const std::string written = ReadFile(out);
    ASSERT_EQ(written.size(), model.output.size());
    ASSERT_TRUE(written == model.output);
    ASSERT_EQ(Listing(), !exit ? "in out" : unchanged ? "in" : "in in.bak");
  }
};

TEST_F(RoundTripTest, RandomPageCommandsMatchTheModel) {
  for (int i = 0; i < 150; ++i) {
    const bool long_lines = i % 5 == 0;
    RoundTrip(GenerateFile(Pick(0, long_lines ? 200000 : 5000), long_lines), !long_lines);
    if (HasFatalFailure()) return;
  }
}

TEST_F(RoundTripTest, MegabyteFiles) {
  for (int i = 0; i < 3; ++i) {
    RoundTrip(GenerateFile(Pick(1 << 20, 3 << 20), i == 0), i != 0);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

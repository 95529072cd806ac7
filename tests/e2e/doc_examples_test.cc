// Every example of the README and the manual page, run as written: shell
// lines with their output, and kuv sessions with the exact screen. A
// document's examples run in order in one scratch directory, as a reader
// would type them.
//
// The notation of the examples:
//   "$ command"   a shell command, run with empty standard input, "~" the
//                 scratch directory and kuv on the PATH; the lines after it
//                 are its output. A here-document ("<<'EOF'") takes the
//                 lines up to EOF.
//   "$ kuv args"  (or "$ env 'NAME=value' kuv args") starts the editor; the
//                 lines after it, over any number of blocks, are its screen.
//   "*keys$$"     on that screen, a prompt and the keys typed there: each "$"
//                 is an Esc, and a line break inside the keys is the line
//                 feed that Enter (or Ctrl-J) stores, sent as such. The
//                 keys run to the two Esc that end the command string; the
//                 lines up to the next prompt are what the editor typed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "support/scratch_directory.h"

#ifndef KUV_SOURCE_DIR
#error "KUV_SOURCE_DIR must name the source tree"
#endif

namespace {

struct Step {
  bool is_kuv = false;
  std::string command;   // the shell command, or the words after "$ "
  std::string expected;  // the shell command's output, or the editor's screen
  std::string where;     // file and line, for messages
};

// The example lines of a README: the lines of its kuv-session blocks.
std::vector<std::pair<int, std::string>> MarkdownExampleLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<int, std::string>> lines;
  bool inside = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!inside && line == "```kuv-session") {
      inside = true;
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside) {
      lines.emplace_back(number, line);
    }
  }
  return lines;
}

// Undoes the roff escapes that the manual page's examples use.
std::string Unescape(const std::string& roff) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\-", "-"}, {"\\&", ""}};
  std::string text;
  for (size_t i = 0; i < roff.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kEscapes) {
      if (roff.compare(i, std::char_traits<char>::length(from), from) == 0) {
        text += to;
        i += std::char_traits<char>::length(from);
        replaced = true;
        break;
      }
    }
    if (!replaced) text += roff[i++];
  }
  return text;
}

// The example lines of a manual page: between the "example:" comments,
// without the request lines (.EX, .EE).
std::vector<std::pair<int, std::string>> ManPageExampleLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<int, std::string>> lines;
  bool inside = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line == ".\\\" example: begin") {
      inside = true;
    } else if (line == ".\\\" example: end") {
      inside = false;
    } else if (inside && !line.empty() && line[0] != '.') {
      lines.emplace_back(number, Unescape(line));
    }
  }
  return lines;
}

// Splits a command line into words at spaces, keeping quoted text whole:
// enough to see whether the line starts the editor.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool StartsKuv(const std::string& command) {
  const std::vector<std::string> words = Words(command);
  size_t i = 0;
  if (!words.empty() && words[0] == "env") {
    for (i = 1; i < words.size() && words[i].find('=') != std::string::npos; ++i) {
    }
  }
  return i < words.size() && words[i] == "kuv";
}

std::vector<Step> Steps(const std::string& file, const std::vector<std::pair<int, std::string>>& lines) {
  std::vector<Step> steps;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& [number, line] = lines[i];
    if (line.rfind("$ ", 0) == 0) {
      Step step;
      step.command = line.substr(2);
      step.is_kuv = StartsKuv(step.command);
      step.where = file + ":" + std::to_string(number);
      if (step.command.find("<<'EOF'") != std::string::npos) {
        while (++i < lines.size()) {
          step.command += "\n" + lines[i].second;
          if (lines[i].second == "EOF") break;
        }
      }
      steps.push_back(step);
    } else if (!steps.empty()) {
      steps.back().expected += line + "\n";
    }
  }
  return steps;
}

// The keys a screen shows: the text from each prompt to its "$$". A prompt
// with nothing typed after it (the end of a session) gives no keys.
std::string KeysOf(const std::string& screen) {
  std::string keys;
  std::string pending;  // typed since the last prompt, sent once "$$" ends it
  bool typing = false;
  bool line_start = true;
  for (size_t i = 0; i < screen.size(); ++i) {
    const char c = screen[i];
    if (!typing) {
      if (line_start && c == '*') typing = true;
      line_start = c == '\n';
      continue;
    }
    if (c == '$' && i + 1 < screen.size() && screen[i + 1] == '$') {
      keys += pending + "\x1b\x1b";
      pending.clear();
      typing = false;
      ++i;
      line_start = false;
    } else {
      pending += c == '$' ? '\x1b' : c;
    }
  }
  return keys;
}

// The screen as the examples write it: no carriage returns, no line ends
// at the very end.
std::string AsWritten(std::string text) {
  std::string plain;
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  while (!plain.empty() && plain.back() == '\n') plain.pop_back();
  return plain;
}

struct CommandResult {
  std::string output;
  int status = -1;
};

CommandResult RunShell(const std::string& command, const std::string& directory) {
  CommandResult result;
  // Standard input is empty: an editor started here ends at once.
  const std::string line = "cd '" + directory + "' && (\n" + command + "\n) < /dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The words of a command line as the shell expands them.
std::vector<std::string> ShellWords(const std::string& command, const std::string& directory) {
  const CommandResult r = RunShell("printf '%s\\0' " + command, directory);
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t end; (end = r.output.find('\0', start)) != std::string::npos; start = end + 1) {
    words.push_back(r.output.substr(start, end - start));
  }
  return words;
}

// Runs the editor for one step: the environment is HOME and PATH as the
// examples see them and whatever "env" in front of kuv adds, nothing else.
RunResult RunKuv(const Step& step, const std::string& directory) {
  const std::vector<std::string> words = ShellWords(step.command, directory);
  ProgramRun run;
  run.directory = directory;
  run.environment = {"HOME=" + std::string(getenv("HOME")), "PATH=" + std::string(getenv("PATH"))};
  size_t i = 0;
  if (!words.empty() && words[0] == "env") {
    for (i = 1; i < words.size() && words[i].find('=') != std::string::npos; ++i) {
      run.environment.push_back(words[i]);
    }
  }
  if (i >= words.size()) return RunResult{};  // no program word: the step fails
  run.args.assign(words.begin() + static_cast<long>(i) + 1, words.end());
  run.keys = KeysOf(step.expected);
  return RunProgram(run);
}

void RunExamples(const std::string& file, const std::vector<Step>& steps) {
  ASSERT_FALSE(steps.empty()) << "no examples found in " << file;
  int sessions = 0;
  // The editor's own variables must not come from the environment the
  // tests run in, and what it remembers goes under the scratch home.
  for (const char* name : {"KUV$INIT", "KUV$MEMORY", "KUV$LIBRARY", "COMSPEC", "XDG_STATE_HOME"}) {
    unsetenv(name);
  }
  const ScratchDirectory scratch("doc");
  ASSERT_FALSE(scratch.path().empty());
  const std::string& directory = scratch.path();
  // The examples' "~" is the scratch directory, and "kuv" is the program
  // under test.
  const std::string old_home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  const std::string old_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("HOME", directory.c_str(), 1);
  const std::string program_directory = std::filesystem::path(KUV_BINARY).parent_path();
  setenv("PATH", (program_directory + ":" + old_path).c_str(), 1);
  for (const Step& step : steps) {
    if (step.is_kuv) {
      ++sessions;
      const RunResult r = RunKuv(step, directory);
      EXPECT_FALSE(r.timed_out) << step.where;
      EXPECT_EQ(AsWritten(r.output), AsWritten(step.expected)) << step.where << ": " << step.command;
      EXPECT_EQ(r.exit_status, 0) << step.where;
    } else {
      const CommandResult r = RunShell(step.command, directory);
      EXPECT_EQ(r.status, 0) << step.where << ": " << step.command;
      EXPECT_EQ(AsWritten(r.output), AsWritten(step.expected)) << step.where << ": " << step.command;
    }
  }
  setenv("HOME", old_home.c_str(), 1);
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_GT(sessions, 0) << "no kuv session among the examples of " << file;
}

const std::string kSource = KUV_SOURCE_DIR;

TEST(DocExamples, Readme) {
  const std::string file = kSource + "/README.md";
  RunExamples(file, Steps(file, MarkdownExampleLines(file)));
}

TEST(DocExamples, ManPage) {
  const std::string file = kSource + "/doc/kuv.1";
  RunExamples(file, Steps(file, ManPageExampleLines(file)));
}

}  // namespace

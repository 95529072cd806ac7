// Running the real kuv program as a child process: keys on a pipe to its
// standard input, or typed on a pseudo-terminal.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scratch_directory.h"

struct RunResult {
  std::string output;    // everything the program wrote to standard output
  std::string errors;    // what it wrote to standard error (RunProgram only)
  int exit_status = -1;  // the status it ended with; -1 when killed or timed out
  bool timed_out = false;
};

// Runs kuv with the arguments in the directory, keys written to its
// standard input (which is then closed). Kills it after timeout_ms.
RunResult RunWithPipe(std::string_view keys, const std::vector<std::string>& args = {},
                      const std::string& directory = "", int timeout_ms = 10000);

// The same with files limited to limit bytes (RLIMIT_FSIZE): a longer
// write fails with EFBIG, since the program ignores SIGXFSZ. An empty
// result when the limit cannot be set.
RunResult RunLimited(const std::string& keys, const std::string& directory, rlim_t limit);

// Text as a terminal shows it: its output processing puts a carriage
// return before every line feed.
std::string Shown(const std::string& text);

// Runs kuv with its standard input on a fresh pseudo-terminal (which the
// program puts in raw mode) and its standard output to a pipe, as in
// `n=$(kuv @ script)` typed at a shell. No keys are typed: the program
// must leave by itself. The output is what reached the pipe.
RunResult RunOnTerminalWithOutputToPipe(const std::vector<std::string>& args, const std::string& directory,
                                        int timeout_ms = 10000);

// A run with everything chosen: the program (kuv, or a link to it under
// another name), its arguments, directory and whole environment.
struct ProgramRun {
  std::string program;  // empty: the kuv binary
  std::vector<std::string> args;
  std::string directory;                 // empty: the test's own
  std::vector<std::string> environment;  // NAME=value entries; nothing else is inherited
  std::string keys;                      // written to standard input, which is then closed
  int timeout_ms = 10000;
  // When signal_number is set: once the file signal_when_file exists (the
  // program made it, so it has got that far), before_signal runs (when
  // set) and the program gets the signal.
  int signal_number = 0;
  std::string signal_when_file;
  std::function<void()> before_signal;
  // When set, asked in place of signal_when_file whether the moment has come.
  std::function<bool()> signal_when;
  // When not -1, the program runs as this user and group (the group its
  // only one): the test must be root.
  int uid = -1;
  int gid = -1;
};
RunResult RunProgram(const ProgramRun& run);

// How a PtySession starts the program.
struct PtyOptions {
  void (*adjust)(struct termios& mode) = nullptr;  // changes the terminal's mode first
  // The program runs as a job-control shell runs it: in a process group of
  // its own, the terminal's foreground one, under a parent of the same
  // session that waits for it, so that a stop really stops it. Otherwise
  // it leads a session of its own, where the system ignores a stop.
  bool job_control = false;
  // SIGTSTP ignored, as a shell without job control starts programs.
  bool stop_ignored = false;
  // NAME=value entries set, NAME alone unset, after the defaults: HOME is
  // the session's directory, XDG_STATE_HOME a scratch directory of its own,
  // the editor's own variables unset.
  std::vector<std::string> environment;
  std::vector<std::string> args;  // the program's arguments
  // Files made in the session's directory before the program starts: name, content.
  std::vector<std::pair<std::string, std::string>> files;
  int rows = 24;  // the terminal's size
  int columns = 80;
};

// kuv on a pseudo-terminal. The test keeps the terminal's slave side open
// too, so the mode can be read after the program has ended.
class PtySession {
 public:
  PtySession();
  // On a terminal whose mode adjust changed first.
  explicit PtySession(void (*adjust)(struct termios& mode));
  explicit PtySession(const PtyOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0 && program_ > 0; }
  // The program's current and home directory.
  const ScratchDirectory& directory() const { return directory_; }
  void Type(std::string_view keys);
  // Sends the program a signal, as another process or a closed terminal would.
  void Signal(int signal_number);
  // Waits until the program is stopped (job control); false on timeout.
  bool WaitForStop(int timeout_ms = 5000);
  // Continues the stopped program, as the shell's fg does.
  void Continue();
  // Gives the terminal a new size; the program gets SIGWINCH.
  void Resize(int rows, int columns);
  // Reads until the output ends with the prompt "*" and nothing more comes
  // for a moment; false on timeout.
  bool WaitForPrompt(int timeout_ms = 5000);
  // The program's XDG_STATE_HOME.
  const ScratchDirectory& state_directory() const { return state_; }
  // Reads until the output since the last Take holds text; false on timeout.
  bool WaitFor(std::string_view text, int timeout_ms = 5000);
  // Types keys and reads until the output since the last Take holds reply;
  // false on timeout.
  bool Answers(std::string_view keys, std::string_view reply, int timeout_ms = 5000);
  // Ends the editor with two Ctrl-C at its prompt; its exit status, or -1.
  int Quit();
  // Reads whatever arrives within quiet_ms.
  void Drain(int quiet_ms);
  // The output read so far, forgotten afterwards.
  std::string Take();
  // Waits for the program to end; its exit status, or -1.
  int WaitForExit(int timeout_ms = 5000);
  // Waits until the program has Ctrl-C as a signal (it runs commands) or
  // as a key (it reads a command string); false on timeout.
  bool WaitForSignalMode(bool signal, int timeout_ms = 5000);
  // The terminal's mode as it is now.
  struct termios Mode() const;
  // The mode the terminal had before the program started.
  const struct termios& original_mode() const { return original_; }

 private:
  bool ReadSome(int timeout_ms);
  void Start();

  PtyOptions options_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;                     // the child waited for: the program, or its shell
  pid_t program_ = -1;                 // the program itself
  ScratchDirectory directory_{"pty"};  // the program's current and home directory
  ScratchDirectory state_{"state"};    // its XDG_STATE_HOME, apart from what a test lists
  std::string output_;
  struct termios original_{};
};

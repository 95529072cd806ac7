/*
 * Each run forks a child, sets up its descriptors, directory and environment there, and replaces
 * it with the program under test. The one-shot runs hand the parent's pipe ends to Exchange, which
 * feeds keys, gathers output, enforces the deadline and reaps the child. PtySession instead keeps
 * a pseudo-terminal open between calls: its methods type on the master side and collect what comes
 * back in output_, which the waiting methods search until Take empties it. Code after a fork
 * leaves with _exit on failure, so a failed child never returns into the test runner.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifndef KUV_BINARY
#error "KUV_BINARY must name the kuv program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever"; a deadline already
// passed gives 0, which callers treat as time being up.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Runs kuv in directory with home as its HOME and state as its
// XDG_STATE_HOME, so that what it remembers between runs (the last file,
// the history) goes to the test's scratch directories, never the user's.
// The environment entries (NAME=value set, NAME alone unset) come last.
[[noreturn]] void ExecKuv(const std::vector<std::string>& args, const std::string& directory,
                          const std::string& home, const std::string& state,
                          const std::vector<std::string>& environment = {}) {
  if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
  // The user's own settings must not steer the program under test.
  for (const char* name : {"KUV$INIT", "KUV$MEMORY", "KUV$LIBRARY", "COMSPEC"}) unsetenv(name);
  // An empty path means a scratch directory could not be made. Going on would let the program use
  // some other home, so the child gives up with 127.
  if (home.empty() || state.empty()) _exit(127);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  for (const std::string& entry : environment) {
    // Split at the first equals sign: "A=b=c" sets A to "b=c", "A=" sets A to an empty string, and
    // "A" alone removes it. Coming after the defaults, an entry can replace even HOME.
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      unsetenv(entry.c_str());
    } else {
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
  // The pointers borrow from args, which must stay alive until execv; the closing null marks the
  // end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KUV_BINARY));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(KUV_BINARY, argv.data());
  // Reached only when execv fails. 127 is the status a shell gives for a command it cannot find.
  _exit(127);
}

int DecodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The parent's side of a run: writes keys to the child's standard input
// (closed once all are written), reads its standard output and, unless
// errors is -1, its standard error into the result until they end, kills
// the child at the deadline and reaps it.
void Exchange(pid_t pid, int to_child, std::string_view keys, int output, int errors, int timeout_ms,
              RunResult& result, const ProgramRun* plan = nullptr) {
  bool signal_due = plan != nullptr && plan->signal_number != 0;
  // Writing to a pipe whose reader has ended would otherwise kill the test process; with the
  // signal ignored, write fails with EPIPE and the loop below handles it.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write could deadlock: the parent stuck on a full input pipe while the child is
  // stuck on a full output pipe that nobody reads.
  fcntl(to_child, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // With no keys the child must see end of input at once. The loop closes the pipe only after a
  // write, so that case is settled here.
  if (keys.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_child[2] = {output, errors};
  std::string* sink[2] = {&result.output, &result.errors};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The run lasts until both outputs reach end of file, not until the child exits, so output still
  // in the pipes is read, as is that of a process which inherited them.
  while (from_child[0] >= 0 || from_child[1] >= 0) {
    if (signal_due &&
        (plan->signal_when ? plan->signal_when() : std::filesystem::exists(plan->signal_when_file))) {
      // Cleared first so that the signal goes out once, however often the condition holds later.
      signal_due = false;
      if (plan->before_signal) plan->before_signal();
      kill(pid, plan->signal_number);
    }
    // poll skips entries with a negative descriptor and reports no events for them, so finished or
    // absent streams can stay in the array.
    struct pollfd fds[3] = {{from_child[0], POLLIN, 0}, {from_child[1], POLLIN, 0}, {to_child, POLLOUT, 0}};
    const int left = MillisecondsLeft(deadline);
    // No descriptor announces that the signal's moment has come, so poll wakes every 10 ms to ask
    // again. With 500 ms left it waits 10 and loops; with 7 left it waits those 7, and silence
    // then counts as the timeout.
    const int ready = poll(fds, 3, signal_due && left > 10 ? 10 : left);
    if (ready == 0 && signal_due && left > 10) continue;
    if (ready == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (to_child >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(to_child, keys.data() + written, keys.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A full pipe (EAGAIN) leaves written alone, and the rest is tried on the next round.
      // Another error marks all keys as done, so the descriptor is closed below.
      if (n < 0 && errno != EAGAIN) written = keys.size();  // the program has gone
      if (written == keys.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP may arrive while data is still in the pipe, so hang-up also leads to a read; only
      // a read of 0 bytes or an error closes the stream.
      if (from_child[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[4096];
      const ssize_t n = read(from_child[i], chunk, sizeof chunk);
      if (n <= 0) {
        close(from_child[i]);
        from_child[i] = -1;
      } else {
        sink[i]->append(chunk, static_cast<size_t>(n));
      }
    }
  }
  if (to_child >= 0) close(to_child);
  for (int fd : from_child) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // After a timeout the status would only tell of our own SIGKILL, so exit_status keeps its
  // initial -1.
  if (!result.timed_out) result.exit_status = DecodeStatus(status);
}

}  // namespace

RunResult RunWithPipe(std::string_view keys, const std::vector<std::string>& args,
                      const std::string& given_directory, int timeout_ms) {
  RunResult result;
  // Without a directory of its own the program runs in a fresh one, so that
  // no initialization or memory file lying around changes what it does.
  std::string directory = given_directory;
  // Declared out here so that the directory outlives the if block and lasts until the program has
  // ended.
  std::optional<ScratchDirectory> scratch;
  if (directory.empty()) {
    scratch.emplace("pipe");
    if (scratch->path().empty()) return result;
    directory = scratch->path();
  }
  // A home of its own, apart from the directory, whose files a test may list.
  const ScratchDirectory home("home");
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    // The child must drop its copy of the write end: while it holds one, its standard input never
    // reaches end of file.
    close(in[1]);
    close(out[0]);
    close(out[1]);
    ExecKuv(args, directory, home.path(), home.Path("state"));
  }
  close(in[0]);
  // For the same reason the parent gives up its write end of the output pipe; otherwise Exchange
  // would wait for an end that cannot come.
  close(out[1]);
  Exchange(pid, in[1], keys, out[0], -1, timeout_ms, result);
  return result;
}

RunResult RunOnTerminalWithOutputToPipe(const std::vector<std::string>& args, const std::string& directory,
                                        int timeout_ms) {
  RunResult result;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  int out[2];
  if (pipe(out) != 0) return result;
  const ScratchDirectory state("state");
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(out[0]);
    if (login_tty(slave) != 0) _exit(127);
    // This has to follow login_tty, which points standard input, output and error all at the
    // terminal; done earlier, the pipe would be overwritten.
    dup2(out[1], STDOUT_FILENO);
    close(out[1]);
    ExecKuv(args, directory, directory, state.path());
  }
  close(out[1]);
  Exchange(pid, -1, "", out[0], -1, timeout_ms, result);
  // The terminal stays open until the run is over, since closing the master earlier would hang it
  // up under the program.
  close(slave);
  close(master);
  return result;
}

RunResult RunLimited(const std::string& keys, const std::string& directory, rlim_t limit) {
  struct rlimit saved;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return {};
  struct rlimit small = saved;
  // The limit is set on the test process because a forked child inherits it. Only the soft limit
  // changes; lowering the hard one could not be undone without privilege.
  small.rlim_cur = limit;
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) return {};
  RunResult result = RunWithPipe(keys, {}, directory);
  setrlimit(RLIMIT_FSIZE, &saved);
  return result;
}

// "a\nb" becomes "a\r\nb". A carriage return already present is kept, so "\r\n" becomes "\r\r\n",
// the form the tests expect from text that carries its own.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char ch : text) {
    if (ch == '\n') shown += '\r';
    shown += ch;
  }
  return shown;
}

RunResult RunProgram(const ProgramRun& run) {
  RunResult result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  const std::string program = run.program.empty() ? std::string(KUV_BINARY) : run.program;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : run.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The copies on descriptors 0 to 2 remain; the originals go, so no stray pipe end delays an
    // end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(127);
    // Groups come before the user: once setuid has given up root, setgroups and setgid would be
    // refused.
    if (run.gid >= 0) {
      const gid_t group = static_cast<gid_t>(run.gid);
      if (setgroups(1, &group) != 0 || setgid(group) != 0) _exit(127);
    }
    if (run.uid >= 0 && setuid(static_cast<uid_t>(run.uid)) != 0) _exit(127);
    // envp is the whole environment, with nothing inherited, and program is taken as a path,
    // without a search through PATH.
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Exchange(pid, in[1], run.keys, out[0], err[0], run.timeout_ms, result, &run);
  return result;
}

PtySession::PtySession() : PtySession(PtyOptions{}) {}

PtySession::PtySession(void (*adjust)(struct termios& mode))
    : PtySession([adjust] {
        PtyOptions options;
        options.adjust = adjust;
        return options;
      }()) {}

PtySession::PtySession(const PtyOptions& options) : options_(options) {
  struct winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.columns);
  // On failure pid_ stays -1, so started() reports false; the constructor itself raises no error.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
  if (options_.adjust != nullptr) {
    struct termios mode{};
    tcgetattr(slave_, &mode);
    options_.adjust(mode);
    tcsetattr(slave_, TCSANOW, &mode);
  }
  Start();
}

namespace {

// The child's side of a job-control session, as a shell runs a job: the
// program in a process group of its own, given the terminal, and waited
// for; its pid goes to the test through report, its end becomes this
// process's end.
[[noreturn]] void RunAsShell(int report, const std::vector<std::string>& args, const std::string& directory,
                             const std::string& state, const std::vector<std::string>& environment) {
  const pid_t program = fork();
  if (program == 0) {
    close(report);
    setpgid(0, 0);
    // tcsetpgrp called from a background group sends SIGTTOU, which would stop the program here.
    // The default is put back afterwards because an ignored signal stays ignored across exec.
    signal(SIGTTOU, SIG_IGN);  // a background group may take the terminal so
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    ExecKuv(args, directory, directory, state, environment);
  }
  // Parent and child both make this call, so the group exists whichever runs first; the second
  // call changes nothing.
  setpgid(program, program);  // whichever side comes first
  if (write(report, &program, sizeof program) != sizeof program) _exit(127);
  close(report);
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  // Dying of the same signal passes the program's end on unchanged: the test's waitpid sees a
  // signal, and DecodeStatus gives -1 as it would without the shell between.
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

}  // namespace

void PtySession::Start() {
  // Taken after adjust has been applied and before the fork, so it holds the mode the program
  // finds.
  tcgetattr(slave_, &original_);
  // A fresh directory, also the home directory: away from the build
  // directory, where a memory file of an earlier run by hand would open a
  // file at start-up, and a place for what a hangup saves.
  if (directory_.path().empty()) return;
  for (const auto& [name, content] : options_.files) {
    std::ofstream file(directory_.path() + "/" + name, std::ios::binary);
    file << content;
    if (!file) return;
  }
  int report[2] = {-1, -1};
  if (options_.job_control && pipe(report) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(master_);
    if (report[0] >= 0) close(report[0]);
    if (login_tty(slave_) != 0) _exit(127);
    if (options_.job_control) {
      RunAsShell(report[1], options_.args, directory_.path(), state_.path(), options_.environment);
    }
    // Set either way, since the disposition survives exec and would otherwise depend on how the
    // test runner was started.
    signal(SIGTSTP, options_.stop_ignored ? SIG_IGN : SIG_DFL);
    ExecKuv(options_.args, directory_.path(), directory_.path(), state_.path(), options_.environment);
  }
  // exec keeps the process id, so without job control the child and the program are the same
  // process.
  program_ = pid_;
  if (!options_.job_control) return;
  // With the parent's write end closed, the read below returns short if the shell ends without
  // reporting; program_ then becomes -1 and started() is false.
  close(report[1]);
  if (pid_ < 0 || read(report[0], &program_, sizeof program_) != sizeof program_) program_ = -1;
  close(report[0]);
}

PtySession::~PtySession() {
  // Under job control the program is the shell's child, and killing the shell alone would not end
  // it.
  if (program_ > 0 && program_ != pid_) kill(program_, SIGKILL);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtySession::Signal(int signal_number) {
  // The check matters: kill with -1 addresses every process the user may signal.
  if (program_ > 0) kill(program_, signal_number);
}

bool PtySession::WaitForStop(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string stat = "/proc/" + std::to_string(program_) + "/stat";
  for (;;) {
    // The state is the field after the command name in parentheses.
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    // For "12 (a) b) T 1" the last parenthesis ends the name, even if the name contains one
    // itself; two characters further on stands the state, here T. A process that is gone gives an
    // empty line, and the loop runs to its timeout.
    const size_t name_end = line.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T') {
      return true;
    }
    if (MillisecondsLeft(deadline) == 0) return false;
    // Serves as the pause between looks and also keeps the terminal's output moving.
    ReadSome(5);
  }
}

void PtySession::Continue() {
  if (program_ > 0) kill(program_, SIGCONT);
}

void PtySession::Resize(int rows, int columns) {
  struct winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtySession::WaitForPrompt(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // An asterisk may be mere text with more to follow. If anything arrives within 50 ms it is
    // added to output_ and the ending is judged afresh.
    if (!output_.empty() && output_.back() == '*' && !ReadSome(50)) return true;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    ReadSome(left < 50 ? left : 50);
  }
}

void PtySession::Type(std::string_view keys) {
  size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Reads at most one chunk of 4096 bytes. False covers silence as well as a failed read, so callers
// cannot tell these apart and keep their own deadlines.
bool PtySession::ReadSome(int timeout_ms) {
  struct pollfd pfd = {master_, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(master_, chunk, sizeof chunk);
  if (n <= 0) return false;
  output_.append(chunk, static_cast<size_t>(n));
  return true;
}

bool PtySession::WaitFor(std::string_view text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The whole of output_ is searched each time, so text split between two reads is found. Text
  // already there matches at once; call Take first when only a new reply should count.
  while (output_.find(text) == std::string::npos) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    ReadSome(left);
  }
  return true;
}

void PtySession::Drain(int quiet_ms) {
  // The quiet time starts again after each chunk, so this lasts until a gap of quiet_ms, not for
  // quiet_ms in total.
  while (ReadSome(quiet_ms)) {
  }
}

std::string PtySession::Take() {
  std::string out;
  out.swap(output_);
  return out;
}

bool PtySession::Answers(std::string_view keys, std::string_view reply, int timeout_ms) {
  Type(keys);
  return WaitFor(reply, timeout_ms);
}

int PtySession::Quit() {
  Type("\x03\x03");
  return WaitForExit();
}

int PtySession::WaitForExit(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The process has been reaped and its number may be reused, so both ids are forgotten; the
      // destructor and Signal then leave it alone.
      pid_ = -1;
      program_ = -1;
      // Picks up the last words still waiting in the terminal, so a following Take includes them.
      Drain(50);
      return DecodeStatus(status);
    }
    // The program is left running after a timeout, and the destructor ends it. A program killed by
    // a signal also gives -1.
    if (MillisecondsLeft(deadline) == 0) return -1;
    ReadSome(20);  // keeps the program from blocking on a full terminal
  }
}

bool PtySession::WaitForSignalMode(bool signal, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // ISIG decides whether the terminal turns Ctrl-C into SIGINT. Typing "\x03" before the mode has
  // changed would deliver it in the wrong form, so tests wait here first.
  while (((Mode().c_lflag & ISIG) != 0) != signal) {
    if (MillisecondsLeft(deadline) == 0) return false;
    ReadSome(5);
  }
  return true;
}

struct termios PtySession::Mode() const {
  struct termios mode{};
  tcgetattr(slave_, &mode);
  return mode;
}

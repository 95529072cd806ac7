#include "platform/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/console.h"
#include "platform/system_error.h"
#include "platform/test_hooks.h"

namespace {

const char* VariableName(int which) {
  switch (which) {
    case kEnvironmentInit: return "KUV$INIT";
    case kEnvironmentLibrary: return "KUV$LIBRARY";
    case kEnvironmentMemory: return "KUV$MEMORY";
    default: return nullptr;
  }
}

}  // namespace

int ZEnvironment(int which, int kind, std::string_view value, std::span<uint8_t> destination,
                 int32_t* length) {
  const char* name = VariableName(which);
  if (name == nullptr) return 0;
  if (kind == kEnvironmentRead) {
    const char* found = std::getenv(name);
    if (found == nullptr) return 0;
    const size_t found_length = std::strlen(found);
    if (found_length >= destination.size()) return kEnvironmentTooLong;
    std::memcpy(destination.data(), found, found_length);
    destination[found_length] = 0;
    *length = static_cast<int32_t>(found_length);
    return -1;
  }
  if (kind != kEnvironmentClear && kind != kEnvironmentSet) return 0;
  // setenv copies the value, so no fixed assignment area limits its length;
  // a NUL inside would silently cut it, so such a value is not set at all.
  std::string copy = kind == kEnvironmentSet ? std::string(value) : std::string();
  if (copy.find('\0') != std::string::npos) return 0;
  return ::setenv(name, copy.c_str(), 1) == 0 ? -1 : 0;
}

namespace {
bool IsOwn(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}
}  // namespace

bool ZOpenFileIsOwn(int fd) {
  struct stat info;
  return fd >= 0 && ::fstat(fd, &info) == 0 && IsOwn(info);
}

bool ZPathIsOwnOrMissing(const char* path) {
  struct stat info;
  if (::lstat(path, &info) != 0) return errno == ENOENT;
  return IsOwn(info);
}

namespace {
// The shell SHELL names by an absolute path when that is an executable
// file, else /bin/sh: a relative name would depend on the directory.
const char* UsersShell() {
  const char* shell = std::getenv("SHELL");
  struct stat info;
  if (shell != nullptr && shell[0] == '/' && ::stat(shell, &info) == 0 && S_ISREG(info.st_mode) &&
      ::access(shell, X_OK) == 0) {
    return shell;
  }
  return "/bin/sh";
}
}  // namespace

void ZRunProgram(std::string_view text) {
  if (FuzzRefusesPrograms()) {  // the fuzzer's process must go on
    errno = EACCES;
    return;
  }
  ZLeaveScreen();    // the program gets the terminal's own screen
  ZEndOutputLine();  // the program's output starts on a line of its own
  ZFlushOutput();    // the program writes to the same terminal
  const std::string command(text);
  g_console.restore_mode();
  // The new program starts with the signal dispositions and mask a program
  // started from the shell would have; the editor ignores SIGPIPE and
  // SIGXFSZ for its own writes only.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* interpreter = std::getenv("COMSPEC");
  if (interpreter != nullptr && interpreter[0] != '\0') {
    const char* arguments[] = {interpreter, "/c", command.c_str(), nullptr};
    ::execvp(interpreter, const_cast<char* const*>(arguments));
  } else {
    const char* shell = UsersShell();
    const char* name = std::strrchr(shell, '/') + 1;
    const char* arguments[] = {name, "-c", command.c_str(), nullptr};
    ::execv(shell, const_cast<char* const*>(arguments));
  }
  const int saved = errno;
  std::signal(SIGPIPE, SIG_IGN);  // the editor's last writes must not kill it
  std::signal(SIGXFSZ, SIG_IGN);
  errno = saved;
}

bool ZLocalDateTime(LocalDateTime* now) {
  const std::time_t seconds = ClockSeconds();
  if (seconds == static_cast<std::time_t>(-1)) return false;
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return false;
  now->year = local.tm_year + 1900;
  now->month = local.tm_mon + 1;
  now->day = local.tm_mday;
  now->hour = local.tm_hour;
  now->minute = local.tm_min;
  now->second = local.tm_sec;
  return true;
}

void ZShowStartFailure() {
  ZFlushOutput();  // what was shown before comes before the reason
  const std::string reason = ZLastSystemErrorText() + "\n";
  const char* p = reason.data();
  size_t left = reason.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    p += written;
    left -= static_cast<size_t>(written);
  }
}

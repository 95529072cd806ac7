#include "fuzz_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "execution/loop.h"
#include "interpreter/command_state.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/test_hooks.h"
#include "support/fake_console.h"
#include "system/reset.h"
#include "system/startup.h"
#include "terminal/command_input.h"
#include "text/edit_buffer.h"

namespace {

std::string g_scratch;  // the directory every input runs in

// The fake console as the fuzz targets use it: the output counted against
// a budget, never kept.
void InstallConsole() {
  InstallFakeConsole();
  g_fake.discard_output = true;
}

// Removes every file an earlier input left, so each input starts alike.
void EmptyScratchDirectory() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unlink(entry->d_name);
  }
  closedir(dir);
}

// The fuzzer reads and writes its corpus and artifacts by the names on its
// command line after the inputs have moved into the scratch directory, so
// relative names are made absolute first; crash files go where the fuzzer
// was started unless a prefix was given.
std::vector<std::string> g_arguments;
std::vector<char*> g_argument_pointers;

std::string Absolute(const std::string& cwd, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
}

void MakeArgumentsAbsolute(int* argc, char*** argv) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) std::abort();
  const std::string cwd = buffer;
  static const char* const kPathFlags[] = {"-artifact_prefix=",    "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-features_dir=",        "-seed_inputs="};
  bool prefix_given = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && arg[0] != '-') {
      arg = Absolute(cwd, arg);
    } else {
      for (const char* flag : kPathFlags) {
        const size_t n = std::strlen(flag);
        if (arg.compare(0, n, flag) == 0) {
          arg = flag + Absolute(cwd, arg.substr(n));
          if (std::strcmp(flag, "-artifact_prefix=") == 0) prefix_given = true;
        }
      }
    }
    g_arguments.push_back(arg);
  }
  if (!prefix_given) g_arguments.push_back("-artifact_prefix=" + cwd + "/");
  for (std::string& arg : g_arguments) g_argument_pointers.push_back(arg.data());
  g_argument_pointers.push_back(nullptr);
  *argc = static_cast<int>(g_arguments.size());
  *argv = g_argument_pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakeArgumentsAbsolute(argc, argv);
  FuzzInitialise();
  return 0;
}

void FuzzInitialise() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/kuv-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("kuv fuzz: scratch directory");
    std::abort();
  }
  g_scratch = pattern;
  // Nothing from the environment may steer file names or programs.
  unsetenv("KUV$LIBRARY");
  unsetenv("KUV$INIT");
  unsetenv("KUV$MEMORY");
  // No state directory: what a run remembers (the last file of a
  // directory) is never written to the home of whoever runs the fuzzer.
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  InstallConsole();
  std::atexit([] {
    if (chdir("/") == 0) {
      std::string dir = g_scratch;
      if (chdir(dir.c_str()) == 0) EmptyScratchDirectory();
      if (chdir("/") == 0) rmdir(dir.c_str());
    }
  });
}

void FuzzStartInput(bool sample_text) {
  // The count of bytes held runs for the whole process (every block passes
  // through ZAllocate and ZFree), so only the switches are set here.
  g_fuzz_limits.bound_commands = false;
  g_fuzz_limits.allocation_cap = 0;
  g_fuzz_limits.confine_names = true;
  ZFailAllocationAfter(0);
  ResetEditorState();
  // EJ may have set these for the last input.
  unsetenv("KUV$LIBRARY");
  unsetenv("KUV$INIT");
  unsetenv("KUV$MEMORY");
  InstallConsole();
  SetCleanUpRoutine(ZCleanUp);  // an exit closes files and frees areas as the program does
  EmptyScratchDirectory();
  // A small buffer makes the growth paths run on short inputs. The slack
  // stays large enough that reading a page of megabytes grows the block a
  // few hundred times, not a hundred thousand (each growth copies it).
  if (UseBufferSizesForTesting({16, 16, 16000, 250, INT32_MAX}) != kSuccess) std::abort();
  g_fuzz_limits.allocation_cap = kFuzzAllocationCap;
  g_fuzz_limits.commands_left = kFuzzCommandBudget;
  g_fuzz_limits.bound_commands = true;
  g_fake.bound_output = true;
  g_fake.output_left = kFuzzOutputBudget;
  g_fuzz_limits.file_bytes_left = kFuzzFileBudget;
  if (sample_text) {
    static const char kText[] = "First line\nsecond, longer line\r\n\tthird\vfourth\n";
    if (InsertText(reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1) != kSuccess) {
      std::abort();
    }
    MovePointerBy(-static_cast<int32_t>(sizeof kText - 1));
  }
}

int FuzzRunCommands(const uint8_t* data, size_t size, int* exit_status) {
  if (size > static_cast<size_t>(kCommandBufferSize)) size = kCommandBufferSize;
  std::memcpy(g_command_buffer.data, data, size);
  InstallCommandString(g_command_buffer.data, 0, static_cast<int32_t>(size) - 1);
  try {
    return RunCommandString();
  } catch (const ProcessExit& e) {
    ResetExitState();
    if (exit_status != nullptr) *exit_status = e.status;
    return kFuzzExited;
  }
}

int FuzzRunKeys(const uint8_t* data, size_t size, bool terminal) {
  g_fake.keys.assign(data, data + size);
  g_console.input_is_terminal = terminal;
  int status = 0;
  try {
    InstallCommandString(g_command_buffer.data, 0, -1);
    for (;;) {
      ReadCommandString();
      InstallCommandString(g_command_buffer.data, 0, g_cmd.end);
      (void)RunCommandString();
    }
  } catch (const ProcessExit& e) {
    ResetExitState();
    status = e.status;
  }
  g_fake.keys.clear();
  return status;
}

void FuzzRunCommandLine(int argc, const char* const* argv) {
  try {
    (void)RunCommandLineMacro(argc, argv);
  } catch (const ProcessExit&) {
    ResetExitState();
  }
}

void FuzzEndInput() {
  g_fuzz_limits.bound_commands = false;
  g_fuzz_limits.allocation_cap = 0;
  g_fuzz_limits.file_bytes_left = 0;
  ResetEditorState();
}

const std::string& FuzzScratchDirectory() { return g_scratch; }

std::string FuzzReadFile(const char* name, bool* exists) {
  std::string text;
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  *exists = fd >= 0;
  if (fd < 0) return text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

void FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

std::string FuzzListDirectory() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(".")) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += name + " ";
  return list;
}

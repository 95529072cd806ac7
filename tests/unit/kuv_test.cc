/*
 * Runs command strings through the interpreter in process and collects what they write to the fake
 * console. Run hands its text to RunExact, which installs it for RunInstalled to execute. Output
 * gathers in g_fake.output until TakeOutput flushes and empties it.
 */
#include "kuv_test.h"

#include <cstdlib>
#include <memory>

#include "buffer_text.h"
#include "execution/loop.h"
#include "interpreter/command_state.h"
#include "platform/console.h"
#include "support/scratch_directory.h"
#include "system/reset.h"

namespace {

// Whatever a test runs (the command-line macro, the state directory) finds
// a home of its own: the user's own ~/.local/state is never written.
class ScratchHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<ScratchDirectory>("home");
    setenv("HOME", home_->path().c_str(), 1);
    // An inherited XDG_STATE_HOME would take precedence over HOME, so it must go too.
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<ScratchDirectory> home_;
};

// GoogleTest owns and deletes the environment; static initialization registers it ahead of the
// test run.
[[maybe_unused]] ::testing::Environment* const g_scratch_home =
    ::testing::AddGlobalTestEnvironment(new ScratchHome);

}  // namespace

void KuvTest::SetUp() {
  ResetEditorState();
  InstallFakeConsole();
}

int KuvTest::RunExact(std::string_view text) {
  // g_cmd points into these bytes, so they live in a member that outlasts the call.
  command_.assign(text.begin(), text.end());
  // The end is the last byte's index: four bytes give 3, an empty string -1.
  InstallCommandString(command_.data(), 0, static_cast<int32_t>(command_.size()) - 1);
  return RunInstalled();
}

int KuvTest::RunInstalled() {
  try {
    // The main loop's next key read would write what the string typed.
    const int status = RunCommandString();
    ZFlushOutput();
    return status;
  } catch (const ProcessExit& e) {
    exit_status_ = e.status;
    return kExited;
  }
}

int KuvTest::Run(std::string_view commands) {
  std::string text(commands);
  text += "\x1b\x1b";
  return RunExact(text);
}

std::string KuvTest::TakeOutput() {
  ZFlushOutput();
  std::string out;
  out.swap(g_fake.output);
  return out;
}

void KuvTest::RunCommandCases(const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.commands), c.status) << c.commands;
    EXPECT_EQ(BufferText(), c.text) << c.commands;
    EXPECT_EQ(BufferPointer(), c.pointer) << c.commands;
    EXPECT_EQ(TakeOutput(), c.output) << c.commands;
  }
}

void KuvTest::QueueKeys(std::string_view keys) {
  // Where char is signed, byte 0xE9 would be -23 without the cast, not 233.
  for (char c : keys) g_fake.keys.push_back(static_cast<uint8_t>(c));
}

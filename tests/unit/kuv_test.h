// The in-process fixture: every state record reset, the fake console
// (support/fake_console.h) installed, and a way to run a command string
// through the interpreter.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_console.h"

// A command string and what it leaves behind.
struct CommandCase {
  std::string commands;  // two ESCs are appended
  int status;
  std::string text;  // the buffer afterwards
  int32_t pointer;
  std::string output;  // what the terminal got
};

class KuvTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs the commands as a typed command string (two ESCs are appended)
  // and returns RunCommandString's status. An exit is caught and recorded
  // in exit_status_ (the result is then -2).
  int Run(std::string_view commands);
  // Runs the bytes exactly as given.
  int RunExact(std::string_view text);
  // Runs whatever g_cmd describes now.
  int RunInstalled();
  // What was written since the last call, and forgets it.
  std::string TakeOutput();
  void QueueKeys(std::string_view keys);
  // Runs each case from a fresh state (SetUp) and checks its status, the
  // buffer's text and pointer and the output afterwards.
  void RunCommandCases(const std::vector<CommandCase>& cases);

  std::optional<int> exit_status_;
  std::vector<uint8_t> command_;
};

inline constexpr int kExited = -2;

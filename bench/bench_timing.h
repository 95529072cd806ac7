// Timing helpers shared by the benchmark programs in this folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "execution/loop.h"
#include "interpreter/command_state.h"

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Makes commands (two ESCs appended) the command string. The text stays in
// a static string because the interpreter reads it in place while it runs.
inline void InstallCommands(const std::string& commands) {
  static std::string text;
  text = commands + "\x1b\x1b";
  InstallCommandString(reinterpret_cast<const uint8_t*>(text.data()), 0,
                       static_cast<int32_t>(text.size()) - 1);
}

// Runs a command string in this process and returns its status.
inline int RunCommands(const std::string& commands) {
  InstallCommands(commands);
  return RunCommandString();
}

// Runs a command string in this process and returns the seconds it took
// (the copying of the string not counted), or -1 when it failed.
inline double Timed(const std::string& commands) {
  InstallCommands(commands);
  const auto start = Clock::now();
  if (RunCommandString() != 0) return -1;
  return Seconds(start);
}

// The console the unit tests and the fuzz targets run the editor on: it
// keeps (or, for the fuzzer, only counts) what the editor writes, serves
// scripted keys, and turns an exit into a thrown ProcessExit.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

// Thrown by the fake console's end_process: the editor asked to end.
struct ProcessExit {
  int status;
};

struct FakeConsole {
  std::string output;           // everything written, unless discard_output
  bool discard_output = false;  // the bytes written are counted, not kept
  bool bound_output = false;    // the interrupt flag is raised once output_left bytes are written
  uint64_t output_left = 0;
  std::deque<int> keys;        // raw bytes (or kInterruptKey) still to deliver
  bool fail_writes = false;    // every write fails, as on a closed terminal
  bool restored = false;       // restore_mode was called
  int stops = 0;               // times stop_process was called
  bool group_stopped = false;  // the last stop was the whole process group's
};
extern FakeConsole g_fake;

// Puts g_fake back to its start and installs it as the console, input and
// output no terminal, with ET at the value the terminal start-up leaves.
void InstallFakeConsole();

#include "support/fake_console.h"

#include "common/characters.h"
#include "common/flag_bits.h"
#include "platform/console.h"
#include "system/flags.h"

FakeConsole g_fake;

namespace {

bool FakeWrite(const uint8_t* data, size_t n) {
  if (g_fake.fail_writes) return false;
  if (!g_fake.discard_output) g_fake.output.append(reinterpret_cast<const char*>(data), n);
  if (g_fake.bound_output) {
    // With output_left at 5, a write of 3 leaves 2 and a further write of 2 raises the flag.
    if (n >= g_fake.output_left) {
      g_fake.output_left = 0;
      g_interrupt_flag = 1;  // type-out stops between characters, as after a Ctrl-C
    } else {
      g_fake.output_left -= n;
    }
  }
  return true;
}

int FakeReadByte(bool wait, int) {
  if (g_fake.keys.empty()) return wait ? kEndOfInput : kNoKeyWaiting;
  const int key = g_fake.keys.front();
  g_fake.keys.pop_front();
  return key;
}

[[noreturn]] void FakeEndProcess(int status) { throw ProcessExit{status}; }

void FakeRestoreMode() { g_fake.restored = true; }

void FakeStopProcess(bool whole_group) {
  ++g_fake.stops;
  g_fake.group_stopped = whole_group;
}

}  // namespace

void InstallFakeConsole() {
  g_fake = FakeConsole{};
  g_console.write = FakeWrite;
  g_console.read_byte = FakeReadByte;
  g_console.end_process = FakeEndProcess;
  g_console.restore_mode = FakeRestoreMode;
  g_console.stop_process = FakeStopProcess;
  g_console.input_is_terminal = false;
  g_console.output_is_terminal = false;
  // The editor's own lines end as on a raw terminal, in CR LF, so that the
  // in-process tests see where a line end is the editor's; the LF form is
  // the real program's, tested end to end.
  g_console.crlf_line_ends = true;
  g_console.erase_character = kDelete;
  g_console.suspend_character = -1;
  g_flags.et = kEtStartValue;
}

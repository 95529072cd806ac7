// A scratch directory for tests that touch the file system: every file a
// test makes lies in it, and it is removed afterwards.
#pragma once

#include <sys/resource.h>

#include <deque>
#include <string>
#include <string_view>

#include "kuv_test.h"
#include "support/scratch_directory.h"

class FileTest : public KuvTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The absolute path of a name in the scratch directory.
  std::string Path(std::string_view name) const;
  void WriteFile(std::string_view name, std::string_view content) const;
  // The content of a file, or "<missing>".
  std::string ReadFile(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // The names in the scratch directory, sorted and joined by spaces.
  std::string Listing() const;
  // Puts a name into the file-name buffer as a file command would.
  static void SetFileName(std::string_view name);
  // Limits the files this process writes to limit bytes, with SIGXFSZ
  // ignored so that a write past the limit fails with EFBIG. Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void LimitFileSize(rlim_t limit);
  // Puts the old limit and the signal's handler back (TearDown does too).
  void RestoreFileSize();

  std::string dir_;                           // the directory of the last SetUp
  std::deque<ScratchDirectory> directories_;  // every SetUp's, removed at TearDown
  bool size_limited_ = false;                 // LimitFileSize has not been undone
  struct rlimit saved_size_limit_{};          // the limit before LimitFileSize
  void (*saved_xfsz_handler_)(int) = nullptr;
};

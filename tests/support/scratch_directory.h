// A directory of the test's own, made under the test temporary directory
// (testing::TempDir(): $TEST_TMPDIR or $TMPDIR, else /tmp) and removed with
// everything in it when the object goes, so that no file of an earlier run,
// no initialization or memory file, changes what the program does.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

class ScratchDirectory {
 public:
  // label names the directory ("kuv-LABEL-XXXXXX") for whoever finds one
  // that a killed test left behind.
  explicit ScratchDirectory(const char* label = "e2e");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory; empty when it could not be made.
  const std::string& path() const { return path_; }
  // A name inside it.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;
  // Writes the file and gives it the mode bits.
  void Write(const std::string& name, const std::string& text, mode_t mode) const;
  // The file's text; nothing when it does not exist.
  std::optional<std::string> Read(const std::string& name) const;
  // The names in the directory, sorted, joined by spaces.
  std::string Listing() const;
  size_t FileCount() const;

 private:
  std::string path_;
};

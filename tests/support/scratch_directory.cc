/*
 * Gives a test a private directory whose files it can write, read back and list by bare name. The
 * constructor's path_ is the root for the other methods, and the destructor deletes the tree below
 * it.
 */
#include "support/scratch_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(const char* label) {
  std::string base = testing::TempDir();
  if (!base.empty() && base.back() != '/') base += '/';
  std::string pattern = base + "kuv-" + label + "-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so pattern holds the real name only after the
  // call succeeds.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing a filesystem error out of
  // the destructor.
  fs::remove_all(path_, ignored);
}

void ScratchDirectory::Write(const std::string& name, const std::string& text) const {
  std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << text;
}

void ScratchDirectory::Write(const std::string& name, const std::string& text, mode_t mode) const {
  Write(name, text);
  // Set after the text is written, so a read-only mode cannot block the write and the umask does
  // not alter the bits.
  chmod(Path(name).c_str(), mode);
}

std::optional<std::string> ScratchDirectory::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ScratchDirectory::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : " ") + n;
  return list;
}

size_t ScratchDirectory::FileCount() const {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path_)) ++n;
  return n;
}

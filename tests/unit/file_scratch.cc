/*
 * Gives a test a directory on disk and helpers that read, write and list files in it by bare name.
 * These go through dir_, which a repeated SetUp points at a new directory while the earlier ones
 * stay until TearDown. The size limit and signal handler belong to the whole process, so TearDown
 * puts them back.
 */
#include "file_scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/streams.h"
#include "platform/file_io.h"
#include "platform/test_hooks.h"
#include "text/file_name.h"

void FileTest::SetUp() {
  KuvTest::SetUp();
  dir_ = directories_.emplace_back("files").path();
  ASSERT_FALSE(dir_.empty());
}

void FileTest::TearDown() {
  RestoreFileSize();
  ResetStreams();
  g_file_faults = FileFaults{};
  directories_.clear();
}

std::string FileTest::Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

void FileTest::WriteFile(std::string_view name, std::string_view content) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string FileTest::ReadFile(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  // An empty file inserts nothing and sets failbit on s, yet str() still returns "", distinct from
  // "<missing>".
  s << in.rdbuf();
  return s.str();
}

bool FileTest::Exists(std::string_view name) const {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(Path(name).c_str(), &st) == 0;
}

std::string FileTest::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

void FileTest::SetFileName(std::string_view name) {
  // The name must fit the buffer; no terminator is written, only the length.
  std::memcpy(g_file_name.data, name.data(), name.size());
  g_file_name.length = static_cast<int32_t>(name.size());
}

void FileTest::LimitFileSize(rlim_t limit) {
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_size_limit_), 0);
  saved_xfsz_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Set before setrlimit, so the handler is restored even if that call fails.
  size_limited_ = true;
  struct rlimit small = saved_size_limit_;
  // Only the soft limit drops; an unprivileged process could not raise a lowered hard limit again.
  small.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
}

void FileTest::RestoreFileSize() {
  if (!size_limited_) return;
  setrlimit(RLIMIT_FSIZE, &saved_size_limit_);
  std::signal(SIGXFSZ, saved_xfsz_handler_);
  size_limited_ = false;
}

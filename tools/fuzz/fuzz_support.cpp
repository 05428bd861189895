/*
 * Gives the path-taking parsers real files to open: input bytes go to disk under one lazily made
 * folder, and a failure to make or write there aborts the run.
 */
#include "tools/fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace telk::fuzz {

namespace {

struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "telk-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string.
    if (::mkdtemp(pattern.data()) == nullptr) broken("cannot make a scratch folder", __FILE__, __LINE__);
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& scratch_folder() {
  // An abort skips this object's destructor, so the folder then stays on disk.
  static const ScratchFolder folder;
  return folder.path;
}

std::filesystem::path scratch_file(const std::string& name, std::string_view bytes) {
  const std::filesystem::path path = scratch_folder() / name;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);  // a harness may have left a folder or a copy of that name
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also catches late write errors.
  out.close();
  if (!out) broken("cannot write a scratch file", __FILE__, __LINE__);
  return path;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace telk::fuzz

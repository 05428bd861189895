// Small chores of the spectrum file writers and readers: a file's size, a byte range of it, a scratch file that
// goes away when its writer leaves early, a right-aligned text field and a message to an optional sink.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/fits_header_info.hpp"

namespace telk::specbench {

// The size of `path` in bytes; -1 when it cannot be read.
inline int64_t size_of_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// `count` bytes of `path` from byte `offset` (zeros past the end); `ok` tells whether all of them were read.
inline std::string read_file_range(const std::filesystem::path& path, int64_t offset, int64_t count, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::string out(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
  in.seekg(offset);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  ok = in && in.gcount() == static_cast<std::streamsize>(out.size());
  return out;
}

// A scratch file removed when this goes out of scope; a writer that has renamed it into place clears `path`.
struct ScratchFile {
  std::filesystem::path path;
  ~ScratchFile() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
};

// `s` with blanks before it up to `width` characters (a longer `s` as it is).
inline std::string right_aligned_field(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Shows `text` through `show` when there is a sink.
inline void say_to(const fits::MessageSink& show, const std::string& text) {
  if (show) show(text);
}

}  // namespace telk::specbench

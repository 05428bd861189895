// What the fuzz harnesses share: a scratch folder for the file-reading parsers, an input split into a few
// control bytes and the rest, and a check that stops the run with a message when a property is broken (libFuzzer
// then keeps the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace telk::fuzz {

// A folder of this process under the temporary folder, made on first use and removed at exit.
const std::filesystem::path& scratch_folder();

// Writes `bytes` to the file `name` of the scratch folder, replacing it, and returns its path.
std::filesystem::path scratch_file(const std::string& name, std::string_view bytes);

// The whole content of a file ("" when it cannot be read).
std::string file_bytes(const std::filesystem::path& path);

// The input as control bytes taken from its front, then the rest.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : text_(reinterpret_cast<const char*>(data), size) {}
  // The next byte from the front (0 when none is left).
  uint8_t byte() {
    if (text_.empty()) return 0;
    const auto b = static_cast<uint8_t>(text_.front());
    text_.remove_prefix(1);
    return b;
  }
  // Text up to the next `separator` (taken away with it), or all the rest.
  std::string_view until(char separator) {
    const size_t at = text_.find(separator);
    std::string_view part = text_.substr(0, at);
    text_.remove_prefix(at == std::string_view::npos ? text_.size() : at + 1);
    return part;
  }
  std::string_view rest() const { return text_; }

 private:
  std::string_view text_;
};

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz property broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace telk::fuzz

#define TELK_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::telk::fuzz::broken(#condition, __FILE__, __LINE__))

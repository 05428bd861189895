// The targets of a table-driven test of a writer that must leave spectra and FDS files alone: an existing
// spectrum, an FDS file by its name (STAR.FDS) and one by the TELK-FDS-FILE of a spectrum beside it (whatever its
// name), each refused by name with every byte kept, and a file that is neither, which is written.
// Header-only: the test support library does not link the suite's common library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::testing {

struct PairTarget {
  const char* what;
  const char* name;      // the file's name in the test's folder
  const char* kind;      // the refusal's "it is ..."; nullptr: the writer writes the file
  std::string bytes;     // what the file holds before the write; empty: the path is fresh
  const char* named_by;  // a spectrum "naming.fits" beside it names it in TELK-FDS-FILE (nullptr: none)
};

// A float spectrum of 3 pixels in 2 orders, with `extra` cards.
inline std::string pair_target_spectrum(const std::vector<std::string>& extra = {}) {
  return float_image(3, 2, [](int p, int o) { return static_cast<float>(p + 10 * o); }, extra);
}

// The targets, each in a folder of its own: `spectrum_name` is the name the spectrum gets (a writer that derives
// its file from a spectrum's name gives that name), `fresh_name` the fresh path's.
inline std::vector<PairTarget> pair_targets(const char* spectrum_name = "star.fits",
                                            const char* fresh_name = "fresh.out") {
  const std::string fds = std::string("\x10\x27\x00\x00\x20\x4e\x00\x00", 8);
  return {
      {"an existing spectrum", spectrum_name, "a spectrum", pair_target_spectrum(), nullptr},
      {"an FDS file by its name", "STAR.FDS", "an FDS file", fds, nullptr},
      {"an FDS file a spectrum names in TELK-FDS-FILE", "scale.wl", "an FDS file", fds, "scale.wl"},
      {"a fresh path", fresh_name, nullptr, "", nullptr},
  };
}

// Lays `t` out in `folder` (with the spectrum that names it); returns its path.
inline std::filesystem::path lay_out(const std::filesystem::path& folder, const PairTarget& t) {
  const std::filesystem::path path = folder / t.name;
  if (!t.bytes.empty()) write_file(path, t.bytes);
  if (t.named_by)
    write_file(folder / "naming.fits",
               pair_target_spectrum({"TELK-FDS-FILE= '" + std::string(t.named_by) + "'"}));
  return path;
}

// The beginning of the refusal every writer gives for `path`, a file of `kind`.
inline std::string pair_refusal_text(const std::filesystem::path& path, const std::string& kind) {
  return "cannot write " + path.string() + ": it is " + kind + ", replaced only by the save of its pair";
}

// What a writer's call gave: a failure text ("" when it wrote), or a result with ok() and message().
inline bool pair_write_succeeded(const std::string& failure) { return failure.empty(); }
inline const std::string& pair_write_message(const std::string& failure) { return failure; }
template <class R>
bool pair_write_succeeded(const R& r) {
  return r.ok();
}
template <class R>
std::string pair_write_message(const R& r) {
  return r.message();
}

// Calls `write` (a path -> what the writer's call gave) on each of pair_targets(spectrum_name, fresh_name), laid
// out in a folder of its own: the spectrum and the FDS files are refused by name and keep every byte; the fresh
// path is written and then holds `fresh`.
template <class Write>
void expect_pair_targets_refused(const Write& write, const std::string& fresh,
                                 const char* spectrum_name = "star.fits", const char* fresh_name = "fresh.out") {
  for (const PairTarget& t : pair_targets(spectrum_name, fresh_name)) {
    SCOPED_TRACE(std::string("into ") + t.what);
    ScratchDir dir;
    const std::filesystem::path path = lay_out(dir.path(), t);
    const auto r = write(path);
    if (!t.kind) {
      EXPECT_TRUE(pair_write_succeeded(r)) << pair_write_message(r);
      EXPECT_EQ(read_file(path), fresh);
      continue;
    }
    EXPECT_FALSE(pair_write_succeeded(r));
    const std::string message = pair_write_message(r);
    EXPECT_EQ(message.rfind(pair_refusal_text(path, t.kind), 0), 0u) << message;
    EXPECT_EQ(read_file(path), t.bytes);
  }
}

}  // namespace telk::testing

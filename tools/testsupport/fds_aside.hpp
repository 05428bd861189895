// A file that is no spectrum (a table, a text file, a line list) written over an existing spectrum: the write goes
// through the pair's write path, and an FDS file the spectrum names beside it is kept aside whole (<stem>.fds.old),
// not left beside what is no longer a spectrum; a spectrum naming no FDS file, or an FDS file that is not there,
// keeps nothing aside. Header only, for the tests of every writer that may be named over a spectrum:
//
//   for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
//     const telk::testing::SpectrumNamingFds star(dir, c);
//     ... the writer, told to write star.spectrum() ...
//     star.expect_kept_aside("table");
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::testing {

// Whether the spectrum names its FDS file (a TELK-FDS-FILE card) and whether that file is there: only a named FDS
// file that is there is kept aside.
struct FdsAsideCase {
  bool named;
  bool fds_present;
  bool kept() const { return named && fds_present; }
};

inline constexpr FdsAsideCase kFdsAsideCases[] = {{true, true}, {true, false}, {false, true}};

// The spectrum <folder>/<stem>.fits of a case (four pixels, 1 to 4), naming <stem>.fds where the case says, with
// <stem>.fds (16 bytes) beside it where the case has it there. While it lives, a failure names its case.
class SpectrumNamingFds {
 public:
  SpectrumNamingFds(const std::filesystem::path& folder, const FdsAsideCase& c, const std::string& stem = "star")
      : trace_(__FILE__, __LINE__, describe(c, stem)),
        case_(c),
        spectrum_(folder / (stem + ".fits")),
        fds_(folder / (stem + ".fds")) {
    std::vector<std::string> cards;
    if (c.named) cards.push_back(fds_card(stem));
    write_file(spectrum_, float_image(4, 1, [](int p, int) { return static_cast<float>(p); }, cards));
    if (c.fds_present) write_file(fds_, fds_bytes());
  }
  SpectrumNamingFds(const SpectrumNamingFds&) = delete;
  SpectrumNamingFds& operator=(const SpectrumNamingFds&) = delete;

  const std::filesystem::path& spectrum() const { return spectrum_; }

  // After the write over the spectrum: the FDS file is gone from beside it exactly when it was kept aside, and
  // <stem>.fds.old holds its bytes whole then (else there is none). `what` names what the spectrum became.
  void expect_kept_aside(const std::string& what) const {
    EXPECT_EQ(std::filesystem::exists(fds_), case_.fds_present && !case_.kept())
        << "the FDS file is left beside a " << what;
    const std::filesystem::path old = fds_.string() + ".old";
    EXPECT_EQ(std::filesystem::exists(old) ? read_file(old) : "", case_.kept() ? fds_bytes() : "");
  }

 private:
  static std::string fds_card(const std::string& stem) { return "TELK-FDS-FILE= '" + stem + ".fds'"; }
  static std::string fds_bytes() { return std::string(16, '\x01'); }
  static std::string describe(const FdsAsideCase& c, const std::string& stem) {
    return (c.named ? fds_card(stem) : "no card") + (c.fds_present ? ", " + stem + ".fds there" : "");
  }

  ::testing::ScopedTrace trace_;
  FdsAsideCase case_;
  std::filesystem::path spectrum_;
  std::filesystem::path fds_;
};

}  // namespace telk::testing

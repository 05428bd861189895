// The plain whole-file writers refuse to replace a spectrum or an FDS file, which only the pair's write path puts in
// place; every other file they write as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "common/temporary_files.hpp"
#include "common/text_file.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

namespace fs = std::filesystem;
using telk::testing::header;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::value_card;
using telk::testing::write_file;

// A .200 file: a FITS-style header and little-endian 32-bit integers behind it, no padding.
std::string two_hundred_bytes() {
  std::string bytes = header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "2"),
                              value_card("NAXIS1", "2"), value_card("NAXIS2", "1")});
  for (int v : {51234, -7}) telk::testing::put32(bytes, static_cast<std::uint32_t>(v), false);
  return bytes;
}

struct Writer {
  const char* name;
  std::function<Result(const fs::path&, const std::string&)> write;
};

const std::vector<Writer>& plain_writers() {
  static const std::vector<Writer> writers = {
      {"write_file_atomically", [](const fs::path& p, const std::string& b) { return write_file_atomically(p, b); }},
      {"AtomicFileWriter",
       [](const fs::path& p, const std::string& b) {
         AtomicFileWriter w;
         if (Result r = w.open(p); !r) return r;
         if (Result r = w.write(b); !r) return r;
         return w.commit();
       }},
      {"AtomicFileBatch",
       [](const fs::path& p, const std::string& b) {
         // A second file of the batch goes in place only with the first: a refusal of one leaves both.
         AtomicFileBatch batch;
         if (Result r = batch.add(p.parent_path() / "batch-mate.txt", "mate"); !r) return r;
         if (Result r = batch.add(p, b); !r) return r;
         return batch.commit();
       }},
      {"edit_file_atomically",
       [](const fs::path& p, const std::string& b) {
         return edit_file_atomically(p, [&](const fs::path& copy) { return append_to_file(copy, b); }, true);
       }},
      {"write_text_lines", [](const fs::path& p, const std::string& b) { return write_text_lines(p, {b}); }},
      {"append_to_file", [](const fs::path& p, const std::string& b) { return append_to_file(p, b); }},
  };
  return writers;
}

// A spectrum (a .200 file) whose TELK-FDS-FILE card names `fds`.
std::string spectrum_naming(const std::string& fds) {
  std::string bytes = header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "2"),
                              value_card("NAXIS1", "2"), value_card("NAXIS2", "1"), "TELK-FDS-FILE= '" + fds + "'"});
  for (int v : {51234, -7}) telk::testing::put32(bytes, static_cast<std::uint32_t>(v), false);
  return bytes;
}

// Each plain writer over each kind of file: a FITS spectrum, a .200 file, an FDS file (by its extension in any case,
// or named by a spectrum beside it whatever its name) and a link to a spectrum are refused by name and keep every
// byte (nothing else of the write is left behind); a text file, also one of the extension of an FDS file beside it
// that no spectrum names, and a name that is not there yet, are written.
TEST(PairFileRefusal, PlainWritersRefuseSpectraAndFdsFilesAndWriteOtherFiles) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file there
    const char* kind;   // the refusal's "it is ..."; nullptr: written
    const char* link_to = nullptr;
    const char* named_by = nullptr;  // a spectrum "named-by.200" beside it with this TELK-FDS-FILE value
  };
  const std::string fits = telk::testing::float_image(3, 2, [](int p, int o) { return static_cast<float>(p + 10 * o); });
  const std::string fds = std::string("\x10\x27\x00\x00\x20\x4e\x00\x00", 8);
  const std::vector<Case> cases = {
      {"star.fits", fits, "a spectrum"},
      {"star.200", two_hundred_bytes(), "a spectrum"},
      {"vega.dat", fits, "a spectrum"},  // a spectrum by its content, whatever its name
      {"star.fds", fds, "an FDS file"},
      {"STAR.FDS", fds, "an FDS file"},
      {"star.Fds", "a text, 16 bytes", "an FDS file"},  // an FDS file by its name, whatever it holds
      {"star.wl", fds, "an FDS file", nullptr, "star.wl"},
      {"star.wl", fds, "an FDS file", nullptr, "C:\\spectra\\star.wl"},  // the name after the folder
      {"star", fds, "an FDS file", nullptr, "star"},
      {"linked.wl", fds, "an FDS file", "scale.wl", "linked.wl"},  // the link is what the spectrum names
      {"notes.wl", "a text, 16 bytes", nullptr, nullptr, "star.wl"},  // beside an FDS file of its extension
      {"link.fits", fits, "a spectrum", "target.fits"},
      {"notes.txt", "SIMPL is no FITS header\r\n", nullptr},
      {"new.fits", "", nullptr},
  };
  for (const Writer& w : plain_writers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + " over " + c.name + (c.named_by ? std::string(" named by ") + c.named_by : ""));
      ScratchDir dir;
      const fs::path path = dir / c.name;
      fs::path holds = path;
      if (c.link_to) {
        holds = dir / c.link_to;
        fs::create_symlink(c.link_to, path);
      }
      if (!c.bytes.empty()) write_file(holds, c.bytes);
      const fs::path naming = dir / "named-by.200";
      if (c.named_by) write_file(naming, spectrum_naming(c.named_by));
      const Result r = w.write(path, "new bytes");
      if (!c.kind) {
        EXPECT_TRUE(r.ok()) << r.message();
        EXPECT_NE(read_file(path).find("new bytes"), std::string::npos);
        continue;
      }
      EXPECT_FALSE(r.ok()) << read_file(holds);
      if (r.ok()) continue;
      const fs::path named = c.link_to ? fs::weakly_canonical(path) : path;
      EXPECT_EQ(r.message(), "cannot write " + named.string() + ": it is " + c.kind +
                                 ", replaced only by the save of its pair (the spectrum with its FDS file); use the "
                                 "spectrum's save");
      EXPECT_EQ(read_file(holds), c.bytes);
      EXPECT_TRUE(!c.link_to || fs::is_symlink(path));
      EXPECT_TRUE(!c.named_by || read_file(naming) == spectrum_naming(c.named_by));
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
      EXPECT_EQ(left.size(), 1u + (c.link_to ? 1u : 0u) + (c.named_by ? 1u : 0u)) << left.front();
    }
  }
}

// A spectrum that comes to name another file as its FDS file (its header edited in place, the file keeping its size)
// makes that file an FDS file at once: what the recogniser knew of the spectrum's header before is not used again.
TEST(PairFileRefusal, AnFdsFileIsKnownByTheSpectrumsHeaderAsItIsNow) {
  ScratchDir dir;
  const fs::path spectrum = dir / "star.200", a = dir / "a.wl", b = dir / "b.wl";
  write_file(a, "a text, 16 bytes");
  write_file(b, "a text, 16 bytes");
  for (const bool old_stamp : {true, false}) {
    SCOPED_TRACE(old_stamp ? "header judged an hour after it was written" : "header judged as it is written");
    write_file(spectrum, spectrum_naming("a.wl"));
    if (old_stamp) fs::last_write_time(spectrum, fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(pair_file_kind(a), "an FDS file");
    EXPECT_EQ(pair_file_kind(b), "");
    struct stat before {}, after {};
    ASSERT_EQ(::stat(spectrum.c_str(), &before), 0);
    write_file(spectrum, spectrum_naming("b.wl"));  // in place, the same size
    ASSERT_EQ(::stat(spectrum.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(pair_file_kind(a), "");
    EXPECT_EQ(pair_file_kind(b), "an FDS file");
    EXPECT_FALSE(write_file_atomically(b, "new bytes").ok());
    EXPECT_EQ(read_file(b), "a text, 16 bytes");
  }
}

// A temporary this process builds beside its target is its writer's own, whatever it holds: filled or edited
// through its path, and judged by the target's name when it is put in place. One of another process is not.
TEST(PairFileRefusal, AWritersOwnTemporaryIsNoFileOfAPair) {
  ScratchDir dir;
  const std::string fits = telk::testing::float_image(3, 2, [](int p, int o) { return static_cast<float>(p + 10 * o); });
  const fs::path own = temporary_path_beside(dir / "star.fits", "part");
  const fs::path own_fds = temporary_path_beside(dir / "star.fds", "tmp");
  const fs::path others = dir / ".star.fits.telk-part-1-0";  // pid 1 is never a test's
  for (const fs::path& p : {own, own_fds, others}) write_file(p, fits);
  EXPECT_EQ(pair_file_kind(own), "");
  EXPECT_EQ(pair_file_kind(own_fds), "");
  EXPECT_EQ(pair_file_kind(others), "a spectrum");
  EXPECT_TRUE(append_to_file(own, "more").ok());
  EXPECT_EQ(read_file(own), fits + "more");
  EXPECT_FALSE(append_to_file(others, "more").ok());
  EXPECT_EQ(read_file(others), fits);
}

// The pair's write path replaces the same files: write_output and edit_output under the PairRewrite of the file.
TEST(PairFileRefusal, PairWritePathStillReplacesSpectraAndFdsFiles) {
  const std::string fits = telk::testing::float_image(3, 2, [](int p, int o) { return static_cast<float>(p + 10 * o); });
  for (const char* name : {"star.fits", "star.200", "star.fds"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const fs::path path = dir / name;
    write_file(path, std::string(name).ends_with(".fds") ? std::string(8, '\x01')
                     : std::string(name).ends_with(".200") ? two_hundred_bytes()
                                                           : fits);
    ASSERT_FALSE(pair_file_kind(path).empty());
    ASSERT_TRUE(write_output(PairRewrite(path), path, "written").ok());
    EXPECT_EQ(read_file(path), "written");
    ASSERT_TRUE(edit_output(PairRewrite(path), path, [](const fs::path& copy) {
                  return append_to_file(copy, " and edited");
                }).ok());
    EXPECT_EQ(read_file(path), "written and edited");
  }
}

}  // namespace
}  // namespace telk

// The .200 spectrum and its FDS file as one pair when other processes read it while it is written, when it is
// written onto symbolic links, and when a kill leaves a new pair waiting and a tool then changes the spectrum.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::write_file;

constexpr int kPixels = 96;
constexpr int kOrders = 3;

// Generation g of the pair: every flux value is 1000 + g, and the wavelength of pixel j of order k is
// 50000000 + 100000 k + 100 j + g, so that a load tells the generation of each file.
std::vector<int32_t> flux_of(int g) { return std::vector<int32_t>(kPixels * kOrders, 1000 + g); }
std::vector<int32_t> wavelengths_of(int g) {
  std::vector<int32_t> w;
  for (int k = 1; k <= kOrders; ++k)
    for (int j = 1; j <= kPixels; ++j) w.push_back(50000000 + 100000 * k + 100 * j + g);
  return w;
}
std::string header_200() { return Spectrum200Header(kPixels, kOrders, "pair", false, std::tm{}); }

Result write_generation(const fs::path& spectrum, const fs::path& fds, int g) {
  return Write200WithFds(telk::PairRewrite(spectrum, fds), spectrum, header_200(), flux_of(g), fds, wavelengths_of(g));
}

void empty_folder(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (!e.is_directory()) files.push_back(e.path());
  for (const fs::path& f : files) fs::remove(f);
}

// What the loader reads: "g" when the spectrum and the FDS file are both of generation g, else what each holds.
std::string load(const fs::path& spectrum, const fs::path& fds) {
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  if (!Load200Spectrum(slots, slot, spectrum, fds, {})) return "not loaded";
  const SpectrumRecord& r = slots.record(slot);
  if (r.OrderCount != kOrders || r.PixelCount != kPixels) return "wrong size";
  const int flux_g = static_cast<int>(r.Flux(1, 1)) - 1000;
  const int wave_g = r.Wavelength(1, 1) - 50100100;
  for (int k = 1; k <= kOrders; ++k)
    for (int j = 1; j <= kPixels; ++j) {
      if (static_cast<int>(r.Flux(j, k)) - 1000 != flux_g) return "flux of two generations";
      if (r.Wavelength(j, k) != 50000000 + 100000 * k + 100 * j + wave_g) return "wavelengths of two generations";
    }
  if (flux_g != wave_g) return "flux " + std::to_string(flux_g) + " wavelengths " + std::to_string(wave_g);
  return std::to_string(flux_g);
}

// One process writes the pair again and again while three others load it as fast as they can: every load is one
// whole generation, no reader sees a generation older than one it saw before, and the last generation written is
// the pair on disk.
TEST(PairBetweenProcesses, ReadersNeverBreakAWriteOfAnotherProcess) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "star.200", fds = dir / "star.fds", stop = dir / "stop";
  ASSERT_TRUE(write_generation(spectrum, fds, 0));
  constexpr int kGenerations = 100;  // at least; the writer goes on until every reader has loaded kLoads times
  constexpr int kReaders = 3;
  constexpr int kLoads = 20;
  // Each reader counts its loads where the writer sees them, so that on a loaded machine the writer does not end
  // before the readers have run beside it.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<int>) * kReaders, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* counts = new (shared) std::atomic<int>[kReaders]{};
  std::vector<pid_t> readers;
  for (int n = 0; n < kReaders; ++n) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A reader: loads until told to stop, then reports its loads and the first one that was not a generation
      // or went back in time.
      int loads = 0, last = 0;
      std::string fault;
      std::error_code ec;
      while (!fs::exists(stop, ec) && loads < 1000000) {
        const std::string seen = load(spectrum, fds);
        ++loads;
        counts[n].store(loads);
        int g = -1;
        if (std::sscanf(seen.c_str(), "%d", &g) != 1 || std::to_string(g) != seen) {
          if (fault.empty()) fault = "load " + std::to_string(loads) + ": " + seen;
        } else if (g < last) {
          if (fault.empty()) fault = "load " + std::to_string(loads) + ": generation " + seen + " after " + std::to_string(last);
        } else {
          last = g;
        }
      }
      std::ofstream(dir / ("reader" + std::to_string(n))) << loads << "\n" << fault;
      ::_exit(0);
    }
    readers.push_back(pid);
  }
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int at_start[kReaders];
    for (int n = 0; n < kReaders; ++n) at_start[n] = counts[n].load();
    auto readers_ran = [&] {
      for (int n = 0; n < kReaders; ++n)
        if (counts[n].load() < at_start[n] + kLoads) return false;
      return true;
    };
    int failed = 0, g = 0;
    while (g < kGenerations || (!readers_ran() && g < 1000000)) failed += write_generation(spectrum, fds, ++g) ? 0 : 1;
    std::ofstream(dir / "generations") << g;
    ::_exit(failed == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  write_file(stop, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write of the pair failed";
  for (int n = 0; n < kReaders; ++n) {
    ASSERT_EQ(::waitpid(readers[static_cast<size_t>(n)], &status, 0), readers[static_cast<size_t>(n)]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream report(dir / ("reader" + std::to_string(n)));
    int loads = 0;
    std::string fault;
    report >> loads;
    std::getline(report >> std::ws, fault);
    SCOPED_TRACE("reader " + std::to_string(n));
    EXPECT_GE(loads, kLoads);  // the reader ran beside the writer
    EXPECT_EQ(fault, "");
  }
  ::munmap(shared, sizeof(std::atomic<int>) * kReaders);
  const std::string generations = read_file(dir / "generations");
  EXPECT_GE(std::stoi(generations), kGenerations);
  EXPECT_EQ(load(spectrum, fds), generations);
  for (const char* name : {".star.200.telk-pair", ".star.fds.telk-pair", ".star.200.telk-pair-of", ".star.fds.telk-pair-old",
                           ".telk-pair-writer"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;
}

// A pair written onto symbolic links (a night's folder of links to the files in another folder): at every kill
// of the write the links are still links to the same files, and the pair read through them is the old one or the
// new one; at the end the files they point to hold the new pair.
TEST(PairBetweenProcesses, APairWrittenOntoLinksKeepsTheLinksAndWritesTheirTargets) {
  telk::testing::ScratchDir dir;
  fs::create_directory(dir / "data");
  const fs::path spectrum = dir / "star.200", fds = dir / "star.fds";
  const fs::path real_spectrum = dir / "data" / "real.200", real_fds = dir / "data" / "real.fds";
  ASSERT_TRUE(write_generation(real_spectrum, real_fds, 1));
  const std::string old_spectrum = read_file(real_spectrum), old_fds = read_file(real_fds);
  auto restore = [&] {
    empty_folder(dir / "data");
    empty_folder(dir.path());
    write_file(real_spectrum, old_spectrum);
    write_file(real_fds, old_fds);
    fs::create_symlink("data/real.200", spectrum);
    fs::create_symlink("data/real.fds", fds);
  };
  auto links = [&] {
    std::error_code ec;
    return fs::is_symlink(spectrum, ec) && fs::read_symlink(spectrum, ec) == "data/real.200" &&
           fs::is_symlink(fds, ec) && fs::read_symlink(fds, ec) == "data/real.fds";
  };
  const std::vector<std::string> seen = telk::testing::kill_trials(
      restore, [&] { (void)write_generation(spectrum, fds, 2); },
      [&] { return std::string(links() ? "links " : "no links ") + load(spectrum, fds); });
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  ASSERT_EQ(seen.back(), "links 2");
  EXPECT_GE(seen.size(), 8u);
  int old_pairs = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k + 1));
    EXPECT_TRUE(seen[k] == "links 1" || seen[k] == "links 2") << seen[k];
    old_pairs += seen[k] == "links 1" ? 1 : 0;
  }
  EXPECT_GT(old_pairs, 0);
  EXPECT_TRUE(links());
  EXPECT_NE(read_file(real_spectrum), old_spectrum);
  EXPECT_EQ(load(real_spectrum, real_fds), "2");
}

// A kill leaves the new pair waiting (at every point of the write in turn), then a tool that does not settle the
// pair first rewrites the spectrum (its flux + 500): the next load keeps that change, beside the FDS file of the
// spectrum it was made from, never the waiting spectrum over it nor the new wavelengths under the old spectrum.
TEST(PairBetweenProcesses, AChangeMadeAfterAKillIsNotOverwrittenByTheWaitingPair) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "star.200", fds = dir / "star.fds";
  ASSERT_TRUE(write_generation(spectrum, fds, 1));
  const std::string old_spectrum = read_file(spectrum), old_fds = read_file(fds);
  auto restore = [&] {
    empty_folder(dir.path());
    write_file(spectrum, old_spectrum);
    write_file(fds, old_fds);
  };
  // The other tool: reads the spectrum as it stands and writes it back with 500 added to every value.
  auto add_500 = [&] {
    const std::string bytes = read_file(spectrum);
    std::vector<int32_t> values;
    for (size_t at = 2880; at + 4 <= bytes.size(); at += 4) {
      int32_t v = 0;
      for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(b)]);
      values.push_back(v + 500);
    }
    // Written as a program outside the suite writes it: whole (a file of its own renamed over the spectrum), but
    // without the pair's transaction.
    const fs::path own = dir / "add500.tmp";
    write_file(own, LittleEndianRows(values, bytes.substr(0, 2880)));
    std::error_code ec;
    fs::rename(own, spectrum, ec);
    return !ec;
  };
  std::vector<std::string> seen;
  for (int n = 1; n < 200; ++n) {
    restore();
    const telk::testing::KillOutcome outcome =
        telk::testing::kill_at_system_call([&] { (void)write_generation(spectrum, fds, 2); }, n);
    TELK_REQUIRE(outcome != telk::testing::KillOutcome::NotTraced, telk::testing::kNoProcessTracing);
    EXPECT_TRUE(add_500());
    seen.push_back(load(spectrum, fds));
    if (outcome == telk::testing::KillOutcome::Finished) break;
  }
  ASSERT_EQ(seen.back(), "flux 502 wavelengths 2");  // the change made after the whole write
  int before = 0, after = 0;
  for (std::size_t k = 0; k + 1 < seen.size(); ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k + 1));
    // Killed before the new pair was decided, or after it was put in place: the change of the old spectrum
    // beside the old wavelengths, or of the new beside the new. A waiting pair that a reader put in place over
    // the changed file would read "2"; the new wavelengths under the changed old spectrum "flux 501 wavelengths 2".
    EXPECT_TRUE(seen[k] == "flux 501 wavelengths 1" || seen[k] == "flux 502 wavelengths 2") << seen[k];
    (seen[k] == "flux 501 wavelengths 1" ? before : after) += 1;
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
}

}  // namespace
}  // namespace telk::specbench

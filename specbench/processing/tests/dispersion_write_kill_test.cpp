// A dispersion fit written into a single-order FITS spectrum, interrupted: the writer runs in a child process that
// is killed (SIGKILL) on entry to its n-th system call that opens, writes, syncs, renames, removes or closes a file,
// for every n until it finishes. The file must always hold its old wavelength scale or the whole new one.
#include <gtest/gtest.h>

#if defined(__linux__) && defined(__x86_64__)
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

#if defined(__linux__) && defined(__x86_64__)

constexpr int kPixels = 200;

bool changes_files(unsigned long long call) {
  switch (call) {
    case SYS_open: case SYS_openat: case SYS_creat: case SYS_write: case SYS_pwrite64: case SYS_writev:
    case SYS_pwritev: case SYS_fsync: case SYS_fdatasync: case SYS_ftruncate: case SYS_truncate: case SYS_rename:
    case SYS_renameat: case SYS_renameat2: case SYS_unlink: case SYS_unlinkat: case SYS_close: case SYS_fchmod:
    case SYS_link: case SYS_linkat:
      return true;
    default:
      return false;
  }
}

struct Trial {
  int calls = 0;          // file-changing calls the child entered (the killed one included)
  bool killed = false;    // the child was killed before it finished
  bool started = false;   // the child could be traced at all
};

// Runs `work` in a traced child and kills it on entry to its `kill_at`-th file-changing call (0: never).
template <class Work>
Trial run_child(const Work& work, int kill_at) {
  Trial t;
  const pid_t pid = fork();
  if (pid < 0) return t;
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    raise(SIGSTOP);
    work();
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return t;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  t.started = true;
  bool entering = true;
  int deliver = 0;
  while (true) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
    deliver = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    if (entering) {
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      if (changes_files(regs.orig_rax) && ++t.calls == kill_at) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        t.killed = true;
        return t;
      }
    }
    entering = !entering;
  }
  return t;
}

// A one-axis spectrum with a linear scale (6000 A + 0.1 A per pixel), as IRAF's onedspec writes it.
std::string old_file() {
  using telk::testing::value_card;
  std::string bytes = telk::testing::header(
      {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
       value_card("NAXIS1", std::to_string(kPixels)), "OBJECT  = 'lamp'", value_card("WCSDIM", "1"),
       "CTYPE1  = 'LINEAR  '", value_card("CRVAL1", "6000."), value_card("CRPIX1", "1."),
       value_card("CDELT1", "0.1"), value_card("CD1_1", "0.1"), value_card("LTM1_1", "1."),
       value_card("DC-FLAG", "0"), "WAT0_001= 'system=equispec'",
       "WAT1_001= 'wtype=linear label=Wavelength units=Angstroms'", "APNUM1  = '1 1     '"});
  for (int p = 1; p <= kPixels; ++p) telk::testing::put_float(bytes, 1.0f + 0.001f * static_cast<float>(p));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

std::vector<int32_t> wavelengths_of(const std::filesystem::path& path, bool& loaded) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  loaded = LoadFitsSpectrum(records, slot, path, {});
  std::vector<int32_t> w;
  if (!loaded) return w;
  const SpectrumRecord& r = records.record(slot);
  for (int p = 1; p <= r.PixelCount; ++p) w.push_back(r.Wavelength(p, 1));
  return w;
}

TEST(DispersionWriteKilled, TheFileKeepsTheOldScaleOrTheWholeNewOne) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path file = dir / "lamp.fits";
  const std::string old_bytes = old_file();
  telk::testing::write_file(file, old_bytes);
  bool loaded = false;
  const std::vector<int32_t> old_scale = wavelengths_of(file, loaded);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(old_scale[1], 60001000);

  SpectrumSlots records;
  int16_t slot = records.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, file, {}));
  std::vector<float> X, Y;
  for (double x : {1.0, 40.5, 77.0, 120.25, 166.0, 200.0}) {
    X.push_back(static_cast<float>(x));
    Y.push_back(static_cast<float>(6002.0 + 0.098 * x + 3e-5 * x * x));
  }
  auto fit = [&] {
    SpectrumSlots copy = records;
    int16_t degree = 2;
    FitOrderDispersionCurve(copy, slot, 1, static_cast<int32_t>(X.size()), X, Y, degree, true, 3.0f, {}, {});
  };

  // The whole write, untouched: its new scale, and the number of calls to interrupt.
  const Trial whole = run_child(fit, 0);
  if (!whole.started) GTEST_SKIP() << "the child process cannot be traced here";
  ASSERT_FALSE(whole.killed);
  ASSERT_GT(whole.calls, 2);
  const std::vector<int32_t> new_scale = wavelengths_of(file, loaded);
  ASSERT_TRUE(loaded);
  ASSERT_NE(new_scale, old_scale);
  EXPECT_NEAR(new_scale[0], 60020980, 2);  // 6002.098 A at pixel 1

  int kept_old = 0, got_new = 0;
  for (int n = 1; n <= whole.calls; ++n) {
    SCOPED_TRACE(::testing::Message() << "killed at call " << n << " of " << whole.calls);
    telk::testing::write_file(file, old_bytes);
    const Trial t = run_child(fit, n);
    ASSERT_TRUE(t.killed);
    const std::vector<int32_t> now = wavelengths_of(file, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::filesystem::file_size(file) % 2880, 0u);
    if (now == old_scale) {
      ++kept_old;
    } else {
      EXPECT_EQ(now, new_scale) << "neither the old scale nor the new one";
      ++got_new;
    }
  }
  RecordProperty("interrupted_writes", std::to_string(whole.calls) + " old " + std::to_string(kept_old) + " new " +
                                           std::to_string(got_new));
  EXPECT_GT(kept_old, 0);
}

#endif

}  // namespace
}  // namespace telk::specbench

// Echelle frames made by IRAF: see iraf_echelle_frames.hpp.
#include "tools/testsupport/iraf_echelle_frames.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>

namespace telk::testing {

namespace {

// FNV-1a of the script's bytes: the cache folder's name (the same text gives the same name in every program).
std::string script_key(const std::string& script) {
  // The exclusive or comes before the multiplication, which is what makes this FNV-1a. One changed
  // byte in a script leads to a new folder. Nothing but the text counts, so after a change of the
  // IRAF installation the old results are still taken until their folders are removed.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : script) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Sixteen hexadecimal digits and the closing zero. The padding with leading zeros gives each key
  // the same length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Holds an exclusive lock on a file for its lifetime (released by the system too when the program dies).
class FileLock {
 public:
  // O_CREAT makes the lock file on first use, and it stays afterwards: removing it while others
  // wait would let two programs hold locks on two different files of the same name. O_CLOEXEC
  // keeps a program started meanwhile from inheriting the descriptor and holding the lock longer
  // than this object.
  explicit FileLock(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    // flock waits until the other holder is done. A signal can break the wait off with EINTR, so
    // only then is it tried again.
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  // Closing the descriptor gives the lock up, so no LOCK_UN is needed.
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time and end the lock while the other object
  // still counts on it.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

constexpr const char* kCacheRecord = ".iraf-run";  // in a finished cache folder: the run's output

// A number as CL reads a real: "250." or "166.5".
std::string number_text(double v) {
  // %g drops a trailing point, so 250.0 becomes "250" and gets its point back below, while "166.5"
  // and "1e+06" stay as they are. It keeps six significant digits; a value that needs more is
  // rounded.
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  std::string t = text;
  if (t.find_first_of(".e") == std::string::npos) t += ".";
  return t;
}

// mknoise's line that makes `to` of `from` with Poisson noise, read noise 5 e- and `hits` cosmic rays of up to
// 30000 e- and radius 0.7 px.
std::string noisy_copy_line(const std::string& from, const std::string& to, int seed, int hits) {
  return "mknoise (\"" + from + "\", output=\"" + to +
         "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seed) +
         ", cosrays=\"\", ncosrays=" + std::to_string(hits) +
         ", energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
}
}  // namespace

// The script runs in a cache folder named by its key, not in `dir`, and its files are then copied
// to `dir`. So a script must make or carry each file it reads: one that lies only in `dir` is not
// found. `dir` must exist already, as it is not made here.
RunResult run_iraf_once(const std::string& script, const std::filesystem::path& dir) {
  const std::filesystem::path root = build_dir() / "iraf-runs";
  std::error_code ec;
  // A failure here is not reported: the lock file then cannot be opened, and the script runs
  // uncached in `dir`.
  std::filesystem::create_directories(root, ec);
  const std::string key = script_key(script);
  const std::filesystem::path done = root / key;
  // Held until the function returns, so a second program with the same script waits, then finds
  // the record and only copies. The lock lies beside the cache folder because that folder is
  // itself removed and renamed.
  FileLock lock(root / (key + ".lock"));
  if (!lock.ok()) return run_iraf(script, dir);
  RunResult result;
  if (!std::filesystem::exists(done / kCacheRecord)) {
    // A folder left by a program that died while making it is made afresh.
    const std::filesystem::path making = root / (key + ".making");
    std::filesystem::remove_all(making, ec);
    // A folder without its record counts as unfinished. It has to go, since a rename onto a folder
    // that is not empty fails.
    std::filesystem::remove_all(done, ec);
    std::filesystem::create_directories(making);
    result = run_iraf(script, making);
    // A failed run leaves no cache folder, so the next call tries again, and the caller gets the
    // run's own exit code and output.
    if (result.exit_code != 0) {
      std::filesystem::remove_all(making, ec);
      return result;
    }
    // The record is written before the rename, so a folder under its final name is a complete one.
    // Only the output is kept: a later call that finds the folder returns an empty err.
    write_file(making / kCacheRecord, result.out);
    std::filesystem::rename(making, done);
  } else {
    // Only runs that ended with 0 are ever stored, so the code need not be recorded.
    result.exit_code = 0;
    result.out = read_file(done / kCacheRecord);
  }
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(done)) {
    const std::string name = e.path().filename().string();
    if (name == kCacheRecord || name == ".irafhome") continue;
    // Fresh and cached runs both pass through this copy. Files of the same name in `dir` are
    // overwritten, so a repeated call is allowed. A failed copy turns even a good run into exit
    // code -1.
    std::filesystem::copy(e.path(), dir / name, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      result.exit_code = -1;
      result.err = "cannot copy " + e.path().string() + " to " + dir.string() + ": " + ec.message();
      return result;
    }
  }
  return result;
}

std::string iraf_echelle_frames_script() {
  std::string script =
      "noao\nartdata\n"
      "mkechelle (\"st\", ncols=512, nlines=512, norders=8, width=5., continuum=5000., make=yes, list=no, "
      "comments=no)\n"
      "mkechelle (\"sk\", ncols=512, nlines=512, norders=8, width=5., continuum=5000., f=250., make=yes, "
      "list=no, comments=no)\n"
      "mkechelle (\"cv\", ncols=1024, nlines=1024, norders=20, width=5., continuum=5000., scattered=200., "
      "make=yes, list=no, comments=no)\n";
  // One seed per copy: st1 gets 4, st2 gets 5 and st3 gets 7. If kIrafStraightCopies grows, seeds
  // must be added here, as the missing ones would silently be 0.
  const int seeds[kIrafStraightCopies] = {4, 5, 7};
  for (int k = 1; k <= kIrafStraightCopies; ++k)
    script += "mknoise (\"st\", output=\"st" + std::to_string(k) +
              "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seeds[k - 1]) +
              ", cosrays=\"\", ncosrays=20, energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
  return script;
}

// Works in two passes so that each noisy frame exists with and without hits. For stem "sk" and
// seed 1, the first pass makes skn1 with noise alone, and the second makes sk1 from skn1 with
// noise switched off, so the two differ by the cosmic rays only. The frame `stem` must exist
// before these lines run.
std::string iraf_noisy_copies_script(const std::string& stem, int first_seed, int last_seed, int cosmic_rays) {
  std::string script = "noao\nartdata\n";
  for (int s = first_seed; s <= last_seed; ++s) {
    const std::string n = std::to_string(s);
    script += "mknoise (\"" + stem + "\", output=\"" + stem + "n" + n +
              "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + n +
              ", cosrays=\"\", ncosrays=0, comments=no)\n";
    script += "mknoise (\"" + stem + "n" + n + "\", output=\"" + stem + n +
              "\", background=0., gain=1., rdnoise=0., poisson=no, seed=" + n + ", cosrays=\"" + stem + n +
              ".cr\", ncosrays=" + std::to_string(cosmic_rays) +
              ", energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
  }
  return script;
}

std::string iraf_noisy_families_script() {
  std::string script =
      "noao\nartdata\n"
      "mkechelle (\"tt\", ncols=512, nlines=512, norders=9, width=5., continuum=5000., f=167., make=yes, list=no, "
      "comments=no)\n"
      "mkechelle (\"tf\", ncols=340, nlines=512, norders=18, width=5., continuum=300., make=yes, list=no, "
      "comments=no)\n";
  auto noisy = [&](const std::string& from, const std::string& to, int seed, int hits) {
    script += noisy_copy_line(from, to, seed, hits);
  };
  for (int s = 1; s <= 3; ++s) {
    noisy("tt", "tt" + std::to_string(s), s, 20);
    noisy("tf", "tf" + std::to_string(s), s, 20);
  }
  // "cv" is not made by this script. It comes from iraf_echelle_frames_script, whose lines must
  // have run earlier in the same folder.
  for (int s = 1; s <= 2; ++s) noisy("cv", "cv" + std::to_string(s), s, 40);
  return script;
}

std::string iraf_rotated_family_script() {
  // Each frame as "st" is made (the second with emission lines), then turned; spline3 keeps the profiles.
  const std::pair<const char*, const char*> frames[] = {{"rs", ""},
                                                        {"rl", ", nrandom=60, peak=3., sigma=0.1, seed=1"}};
  std::string script = "noao\nartdata\n";
  for (const auto& [stem, lines] : frames)
    script += std::string("mkechelle (\"") + stem + "0\", ncols=512, nlines=512, norders=8, width=5., "
              "continuum=5000., make=yes, list=no, comments=no" + lines + ")\n";
  // Each bye leaves one package: the two here lead out of artdata and noao, and later a single bye
  // goes from imgeom back to images, from where imcoords and imutil can be entered.
  script += "bye\nbye\nimages\nimgeom\n";
  for (const auto& [stem, lines] : frames)
    script += std::string("rotate (\"") + stem + "0\", \"" + stem + "\", " + number_text(kIrafRotatedAngle_deg) +
              ", interpolant=\"spline3\", boundary=\"constant\", constant=0., verbose=no)\n";
  // rotate records the turn in the frame's coordinate system. The reset makes the physical
  // coordinates the pixels of the turned frame again.
  script += "bye\nimcoords\n";
  for (const auto& [stem, lines] : frames) script += std::string("wcsreset (\"") + stem + "\", \"physical\", verbose=no)\n";
  script += "bye\nimutil\n";
  for (const auto& [stem, lines] : frames) script += std::string("imdelete (\"") + stem + "0\", verify=no)\n";
  // Noise and hits go in after the turn: the spline would otherwise smear them over neighbouring
  // pixels and tie their noise together.
  script += "bye\nbye\nnoao\nartdata\n";
  for (const auto& [stem, lines] : frames)
    for (int s = 1; s <= 3; ++s) script += noisy_copy_line(stem, stem + std::to_string(s), s, 20);
  return script + "bye\nbye\n";
}

std::string iraf_tight_family_lines(const std::string& stem, const std::string& to) {
  // The lines flipped turn the orders' slight tilt (+0.02) to -0.02; the turn adds -0.08.
  return "noao\nartdata\n"
         "mkechelle (\"" + stem + "\", ncols=600, nlines=600, norders=30, width=5., continuum=800., cf=337., "
         "nrandom=300, peak=-0.85, sigma=0.15, seed=3, make=yes, list=no, comments=no)\n"
         "bye\nbye\nimages\nimgeom\n"
         "rotate (\"" + stem + "[*,-*]\", \"" + stem + "r\", 4.6, interpolant=\"spline3\", boundary=\"constant\", "
         "constant=0., verbose=no)\n"
         "bye\nimutil\n"
         "imcopy (\"" + stem + "r[45:556,45:556]\", \"" + to + "\", verbose=no)\n"
         "imdelete (\"" + stem + "," + stem + "r\", verify=no)\n"
         "bye\nimcoords\n"
         "wcsreset (\"" + to + "\", \"physical\", verbose=no)\n"
         "bye\nbye\n";
}

std::string iraf_tight_and_wide_families_script() {
  std::string script = iraf_tight_family_lines("tg0", "tg") +
                       "noao\nartdata\n"
                       "mkechelle (\"wd\", ncols=512, nlines=512, norders=8, width=" + number_text(kIrafWideFwhm) +
                       ", continuum=5000., f=250., scattered=" + number_text(kIrafWideScattered) +
                       ", make=yes, list=no, comments=no)\n";
  for (const char* stem : {"tg", "wd"})
    for (int s = 1; s <= 3; ++s) script += noisy_copy_line(stem, stem + std::to_string(s), s, 20);
  return script + "bye\nbye\n";
}

std::string iraf_lamp_family_script() {
  // The positive peak gives emission lines, here ten times the weak continuum at their strongest
  // scale, where the tight family's negative peak gives absorption.
  std::string script =
      "noao\nartdata\n"
      "mkechelle (\"lm\", ncols=512, nlines=512, norders=8, width=5., continuum=300., f=250., nrandom=300, "
      "peak=10., sigma=0.15, seed=1, make=yes, list=no, comments=no)\n";
  for (int s = 1; s <= 3; ++s) script += noisy_copy_line("lm", "lm" + std::to_string(s), s, 20);
  return script + "bye\nbye\n";
}

// The base frames skn1 to skn6 are the noise-only frames of iraf_noisy_copies_script for stem
// "sk". They must have been made in the same folder with seeds 1 to 6 before these lines run.
std::string iraf_hits_on_the_cut_script() {
  std::string script = "noao\nartdata\n";
  const std::pair<const char*, const char*> frames[] = {{"hc1", "skn1"}, {"hc2", "skn2"}, {"hc3", "skn3"},
                                                        {"hc4", "skn4"}, {"hb1", "skn5"}, {"hb2", "skn6"}};
  for (const auto& [frame, base] : frames) {
    const std::string list = std::string(frame) + ".cr";
    // The frame's first hit creates its list with ">", and the following ones append with ">>".
    // Without the switch each hit would replace the one before.
    const char* redirect = ">";
    for (const IrafHit& hit : kIrafHitsOnTheCut)
      if (std::string(hit.frame) == frame) {
        char line[128];
        // A hit at column 100 with 30000 e- in frame hc1 gives print ("100.0 256.0 30000.", >
        // "hc1.cr"). The line is fixed at 256, and the column keeps one decimal only.
        std::snprintf(line, sizeof line, "print (\"%.1f 256.0 %.0f.\", %s \"%s\")\n", hit.column, hit.energy_e,
                      redirect, list.c_str());
        script += line;
        redirect = ">>";
      }
    // Noise is off and ncosrays is 0, so the frame differs from its base by the listed hits alone.
    script += std::string("mknoise (\"") + base + "\", output=\"" + frame +
              "\", background=0., gain=1., rdnoise=0., poisson=no, seed=1, cosrays=\"" + list +
              "\", ncosrays=0, energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
  }
  return script;
}

// Makes no base frame: "sk" must already be there from iraf_echelle_frames_script.
// make_iraf_steep_copies, in contrast, makes its own.
std::string iraf_steep_copies_script(int first_seed, int last_seed, int cosmic_rays) {
  return iraf_noisy_copies_script("sk", first_seed, last_seed, cosmic_rays);
}

RunResult make_iraf_echelle_frames(const std::filesystem::path& dir) {
  return run_iraf_once(iraf_echelle_frames_script(), dir);
}

RunResult make_iraf_steep_copies(const std::filesystem::path& dir, int first_seed, int last_seed, int cosmic_rays,
                                 const std::string& then) {
  return make_iraf_noisy_copies(dir, {{"sk", 250.0, 5000.0, first_seed, last_seed}}, cosmic_rays, then);
}

// Puts one script together: first the tight families, whose lines enter and leave their packages
// themselves, then the plain base frames, then the copies of both. `then` is part of the text that
// gives the cache key, so another `then` makes all frames anew.
RunResult make_iraf_noisy_copies(const std::filesystem::path& dir, const std::vector<IrafNoisyFamily>& families,
                                 int cosmic_rays, const std::string& then) {
  std::string script;
  for (const IrafNoisyFamily& f : families)
    if (f.tight) script += iraf_tight_family_lines(f.stem + "0", f.stem);
  script += "noao\nartdata\n";
  // cf and scattered are written only when positive; otherwise mkechelle's own parameter values
  // hold.
  for (const IrafNoisyFamily& f : families)
    if (!f.tight)
      script += "mkechelle (\"" + f.stem + "\", ncols=512, nlines=512, norders=" + std::to_string(f.orders) +
                ", width=" + number_text(f.fwhm) + ", continuum=" + number_text(f.continuum) +
                ", f=" + number_text(f.focal_length_mm) +
                (f.cross_focal_length_mm > 0.0 ? ", cf=" + number_text(f.cross_focal_length_mm) : std::string()) +
                (f.scattered > 0.0 ? ", scattered=" + number_text(f.scattered) : std::string()) +
                ", make=yes, list=no, comments=no)\n";
  for (const IrafNoisyFamily& f : families)
    script += iraf_noisy_copies_script(f.stem, f.first_seed, f.last_seed, cosmic_rays);
  return run_iraf_once(script + (then.empty() ? "" : "bye\nbye\n" + then), dir);
}

namespace {
// Plain sums without background, weights or cleaning, and no questions that a run without a
// terminal could not answer. The text ends without a comma, so each user adds its own.
const char* kApallCommon =
    "format=\"echelle\", profiles=\"\", interactive=no, extras=no, review=no, "
    "background=\"none\", weights=\"none\", clean=no, nsubaps=1";
}

// Finds or takes over the apertures, then recentres, traces and extracts. A `half` of 3.5 gives
// lower=-3.5, upper=3.5, that is seven pixels around the trace. With a reference, its apertures
// are the starting point but are still recentred and traced on this image.
std::string apall_trace_and_extract(const std::string& image, int orders, double half, const std::string& output,
                                    const std::string& reference) {
  char edges[64];
  std::snprintf(edges, sizeof edges, "lower=-%g, upper=%g", half, half);
  const std::string find = reference.empty() ? "find=yes" : "find=no";
  return "noao\ntwodspec\napextract\napall (\"" + image + "\", output=\"" + output + "\", apertures=\"\", " +
         "references=\"" + reference + "\", " + kApallCommon + ", " + find +
         ", recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=yes, nfind=" + std::to_string(orders) +
         ", " + edges + ", t_function=\"chebyshev\", t_order=4, b_sample=\"-12:-9,9:12\")\n";
}

// Takes the reference's apertures and traces unchanged, with neither recentring nor tracing, so
// differences between two such extractions come from the pixels. The reference's aperture database
// must be in the folder of the run.
std::string apall_extract_only(const std::string& image, const std::string& output, const std::string& reference) {
  return "noao\ntwodspec\napextract\napall (\"" + image + "\", output=\"" + output + "\", apertures=\"\", " +
         "references=\"" + reference + "\", " + kApallCommon +
         ", find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes)\n";
}

// As apall_extract_only, but with new edges. With ylevel=INDEF the limits are the given distances
// themselves, not the places where the profile falls to some level.
std::string apall_extract_with_edges(const std::string& image, const std::string& output, const std::string& reference,
                                     double half) {
  char edges[96];
  std::snprintf(edges, sizeof edges, "llimit=-%g, ulimit=%g", half, half);
  return "noao\ntwodspec\napextract\napall (\"" + image + "\", output=\"" + output + "\", apertures=\"\", " +
         "references=\"" + reference + "\", " + kApallCommon +
         ", find=no, recenter=no, resize=yes, " + edges +
         ", ylevel=INDEF, r_grow=0., avglimits=no, edit=no, trace=no, fittrace=no, extract=yes)\n";
}

// Reads the first "curve" entry of an aperture database: the numbers after it are function type,
// order, and the lowest and highest line of the fit, one at the start of each line. For 1., 4.,
// 10., 503. the result is 10 and 503. Later apertures are not read.
std::pair<int, int> apall_fitted_lines(const std::filesystem::path& database) {
  std::istringstream in(read_file(database));
  std::vector<double> curve;
  bool in_curve = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string w;
    if (!(words >> w)) continue;
    if (w == "curve") {
      in_curve = true;
      continue;
    }
    if (in_curve) {
      curve.push_back(std::stod(w));
      if (curve.size() == 4) break;
    }
  }
  // Without four numbers the answer is 1 and 0, an empty range, so a loop from first to last does
  // nothing.
  return curve.size() == 4 ? std::pair<int, int>{static_cast<int>(std::lround(curve[2])),
                                                 static_cast<int>(std::lround(curve[3]))}
                           : std::pair<int, int>{1, 0};
}

// Null when irafcl is not found, so the caller must test the pointer before using the folder.
std::unique_ptr<ScratchDir> iraf_scratch_dir() {
  return find_program("irafcl").empty() ? nullptr : std::make_unique<ScratchDir>();
}

// Aperture 1 starts at 3900.1234 and aperture 2 at 3961.3734. These values have at most four
// decimals and the steps below at most six, just what the table of make_iraf_echelle_spectrum
// prints. Finer constants would need more digits there.
double iraf_ech_test_w1_A(int aperture) { return 3900.1234 + 61.25 * (aperture - 1); }
double iraf_ech_test_dw_A(int aperture) { return 0.015 + 0.000125 * aperture; }

RunResult make_iraf_echelle_spectrum(const std::filesystem::path& dir) {
  // One line per aperture: number, beam, dispersion type, w1, dw, redshift, extraction limits left as they are.
  std::string table;
  for (int ap = 1; ap <= kIrafEchTestOrders; ++ap) {
    char line[128];
    std::snprintf(line, sizeof line, "%d %d 0 %.4f %.6f 0. INDEF INDEF\n", ap, ap, iraf_ech_test_w1_A(ap),
                  iraf_ech_test_dw_A(ap));
    table += line;
  }
  write_file(dir / "apid.txt", table);
  const std::string script =
      "noao\nartdata\n"
      "mkechelle (\"ech\", ncols=2700, nlines=4096, norders=56, title=\"ECH TEST\", pixsize=0.0045, cf=200., "
      "cdispersion=INDEF, continuum=10000., nrandom=2000, sigma=0.15, make=yes, list=no, comments=no)\n"
      "mknoise (\"ech\", output=\"\", background=0., gain=1., rdnoise=5., poisson=yes, seed=1, ncosrays=0, "
      "comments=no)\n"
      "bye\nbye\nnoao\ntwodspec\napextract\n"
      "apall (\"ech\", output=\"ech.ec\", apertures=\"\", " +
      std::string(kApallCommon) +
      ", find=yes, recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=yes, nfind=" +
      std::to_string(kIrafEchTestOrders) +
      ")\n"
      "bye\nbye\nonedspec\n"
      "sapertures (\"ech.ec\", apertures=\"\", apidtable=\"apid.txt\", wcsreset=no, verbose=no)\n";
  // Run directly in `dir`, not through run_iraf_once: apid.txt lies in `dir` and is not part of
  // the script, so a cached run would not find it.
  return run_iraf(script, dir);
}

double iraf_aperture_echelle_lambda_A(int aperture, double pixel) {
  // Aperture 1 has the order number kIrafEchelleFirstBeam, and each further aperture one more.
  // Order times wavelength is the same for all apertures at a given pixel, so both the centre
  // wavelength and the step are divided by m. Pixel 256.5 is the middle of 512.
  const double m = aperture + kIrafEchelleFirstBeam - 1;
  return (kIrafEchelleMLambda_A + kIrafEchelleMDispersion_A * (pixel - 256.5)) / m;
}

std::string iraf_aperture_echelle_script() {
  std::string script =
      "noao\nartdata\n"
      "mkechelle (\"ecraw\", ncols=2000, nlines=512, norders=46, title=\"ECHELLE APERTURES\", pixsize=0.018, "
      "cf=200., cdispersion=INDEF, continuum=10000., nrandom=200, sigma=0.5, make=yes, list=no, comments=no)\n"
      "bye\nbye\n";
  // The aperture table of sapertures: aperture, beam, dispersion type, w1, dw, redshift, limits left as found.
  for (int ap = 1; ap <= kIrafEchelleApertures; ++ap) {
    const double m = ap + kIrafEchelleFirstBeam - 1;
    char line[160];
    // The script prints its own table, so the table enters the cache key and is there when the
    // script runs in the cache folder. w1 is the wavelength at pixel 1, and the step is the
    // dispersion divided by the order number.
    std::snprintf(line, sizeof line, "print (\"%d %d 0 %.10g %.10g 0. INDEF INDEF\", %s \"ecid.txt\")\n", ap,
                  ap + kIrafEchelleFirstBeam - 1, iraf_aperture_echelle_lambda_A(ap, 1.0),
                  kIrafEchelleMDispersion_A / m, ap == 1 ? ">" : ">>");
    script += line;
  }
  // The beams of the uncalibrated extraction: aperture a gets beam a + 92 and keeps its pixel scale.
  for (int ap = 1; ap <= kIrafEchelleApertures; ++ap)
    script += "print (\"" + std::to_string(ap) + " " + std::to_string(ap + kIrafEchelleFirstBeam - 1) +
              " INDEF INDEF INDEF INDEF INDEF INDEF\", " + (ap == 1 ? ">" : ">>") + " \"ecbeam.txt\")\n";
  // rebin=no keeps the extracted pixel values instead of resampling them. The text closes the
  // command, so it has to come last.
  const std::string scopy = "w1=INDEF, w2=INDEF, bands=\"\", beams=\"\", apmodulus=0, format=\"multispec\", "
                            "renumber=no, offset=0, clobber=no, merge=no, rebin=no, verbose=no)\n";
  // eceq0 is copied from ecfwd before the wavelengths go in, so it keeps its pixel scale. The
  // section [*,-*] reverses the order of the apertures' lines; the other sections are then cut
  // from the reversed images. ecraw and eceq0 are only steps on the way and are deleted at the
  // end.
  script += "noao\ntwodspec\napextract\n"
            "apall (\"ecraw\", output=\"ecfwd\", apertures=\"\", " +
            std::string(kApallCommon) +
            ", find=yes, recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=yes, nfind=" +
            std::to_string(kIrafEchelleApertures) +
            ")\n"
            "imcopy (\"ecfwd\", \"eceq0\", verbose=no)\n"
            "bye\nbye\nonedspec\n"
            "sapertures (\"ecfwd\", apertures=\"\", apidtable=\"ecid.txt\", wcsreset=no, verbose=no)\n"
            "scopy (\"ecfwd[*,-*]\", \"ecrev\", apertures=\"\", " + scopy +
            "scopy (\"ecrev\", \"econe\", apertures=\"" + std::to_string(kIrafEchelleOneAperture) + "\", " + scopy +
            "sapertures (\"eceq0\", apertures=\"\", apidtable=\"ecbeam.txt\", wcsreset=no, verbose=no)\n"
            "scopy (\"eceq0[*,-*]\", \"" + std::string(kIrafEquispecFile).substr(0, 4) + "\", apertures=\"\", " +
            scopy +
            "imcopy (\"ecrev" + kIrafLineSection + "\", \"ecsec\", verbose=no)\n"
            "imcopy (\"ecrev" + kIrafStepSection + "\", \"ecstep\", verbose=no)\n"
            "imcopy (\"ecrev" + kIrafLineOfRev + "\", \"ecline\", verbose=no)\n"
            "imcopy (\"eceq" + kIrafLineSection + "\", \"eceqsec\", verbose=no)\n"
            "imcopy (\"ecrev" + kIrafColumnSection + "\", \"eccol\", verbose=no)\n"
            "imdelete (\"ecraw,eceq0\", verify=no)\n";
  return script;
}

RunResult make_iraf_aperture_echelle(const std::filesystem::path& dir) {
  return run_iraf_once(iraf_aperture_echelle_script(), dir);
}

RunResult make_repeated_ltv1_section(const std::filesystem::path& dir) {
  // append adds a second LTV1 card, where an assignment by keyword would change the first.
  // eccol.fits must already be in `dir`, from make_iraf_aperture_echelle, and ecdup.fits must not
  // be, since writeto refuses to overwrite.
  return run_python(R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as f:
    f[0].header.append(('LTV1', -97.0, 'a second card'), end=True)
    f.writeto(sys.argv[2])
)",
                    {(dir / "eccol.fits").string(), (dir / "ecdup.fits").string()});
}

const IrafMadeFile& iraf_echelle_spectrum() {
  // Both statics are set up once per program, on the first call. The folder lives until the
  // program ends, so the returned path stays valid for each test that asks for it.
  static const std::unique_ptr<ScratchDir> dir = find_program("irafcl").empty() ? nullptr
                                                                                 : std::make_unique<ScratchDir>();
  static const IrafMadeFile made = [] {
    IrafMadeFile m;
    if (!dir) {
      m.run.err = "irafcl is not installed";
      return m;
    }
    m.run = make_iraf_echelle_spectrum(dir->path());
    // The path is set only when the run succeeded and the file exists, so callers should test the
    // path, not the exit code alone.
    if (m.run.exit_code == 0 && std::filesystem::exists(dir->path() / kIrafEchTestFile))
      m.path = dir->path() / kIrafEchTestFile;
    return m;
  }();
  return made;
}

}  // namespace telk::testing

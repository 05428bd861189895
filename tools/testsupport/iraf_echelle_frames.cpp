// Echelle frames made by IRAF: see iraf_echelle_frames.hpp.
#include "tools/testsupport/iraf_echelle_frames.hpp"

#include <cstdio>
#include <memory>

namespace telk::testing {

std::string iraf_echelle_frames_script() {
  std::string script =
      "noao\nartdata\n"
      "mkechelle (\"st\", ncols=512, nlines=512, norders=8, width=5., continuum=5000., make=yes, list=no, "
      "comments=no)\n"
      "mkechelle (\"sk\", ncols=512, nlines=512, norders=8, width=5., continuum=5000., f=250., make=yes, "
      "list=no, comments=no)\n"
      "mkechelle (\"cv\", ncols=1024, nlines=1024, norders=20, width=5., continuum=5000., scattered=200., "
      "make=yes, list=no, comments=no)\n";
  const int seeds[kIrafStraightCopies] = {4, 5, 7};
  for (int k = 1; k <= kIrafStraightCopies; ++k)
    script += "mknoise (\"st\", output=\"st" + std::to_string(k) +
              "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seeds[k - 1]) +
              ", cosrays=\"\", ncosrays=20, energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
  return script;
}

std::string iraf_steep_copies_script(int first_seed, int last_seed, int cosmic_rays) {
  std::string script = "noao\nartdata\n";
  for (int s = first_seed; s <= last_seed; ++s) {
    const std::string n = std::to_string(s);
    script += "mknoise (\"sk\", output=\"skn" + n + "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + n +
              ", cosrays=\"\", ncosrays=0, comments=no)\n";
    script += "mknoise (\"skn" + n + "\", output=\"sk" + n + "\", background=0., gain=1., rdnoise=0., poisson=no, seed=" +
              n + ", cosrays=\"sk" + n + ".cr\", ncosrays=" + std::to_string(cosmic_rays) +
              ", energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
  }
  return script;
}

RunResult make_iraf_echelle_frames(const std::filesystem::path& dir) {
  return run_iraf_once(iraf_echelle_frames_script(), dir);
}

RunResult make_iraf_steep_copies(const std::filesystem::path& dir, int first_seed, int last_seed, int cosmic_rays,
                                 const std::string& then) {
  const std::string steep =
      "noao\nartdata\n"
      "mkechelle (\"sk\", ncols=512, nlines=512, norders=8, width=5., continuum=5000., f=250., make=yes, "
      "list=no, comments=no)\n";
  return run_iraf_once(steep + iraf_steep_copies_script(first_seed, last_seed, cosmic_rays) +
                           (then.empty() ? "" : "bye\nbye\n" + then),
                       dir);
}

namespace {
const char* kApallCommon =
    "format=\"echelle\", profiles=\"\", interactive=no, extras=no, review=no, "
    "background=\"none\", weights=\"none\", clean=no, nsubaps=1";
}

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

std::string apall_extract_only(const std::string& image, const std::string& output) {
  return "noao\ntwodspec\napextract\napall (\"" + image + "\", output=\"" + output + "\", apertures=\"\", " +
         "references=\"\", " + kApallCommon +
         ", find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes)\n";
}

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
  return run_iraf(script, dir);
}

const IrafMadeFile& iraf_echelle_spectrum() {
  static const std::unique_ptr<ScratchDir> dir = find_program("irafcl").empty() ? nullptr
                                                                                 : std::make_unique<ScratchDir>();
  static const IrafMadeFile made = [] {
    IrafMadeFile m;
    if (!dir) {
      m.run.err = "irafcl is not installed";
      return m;
    }
    m.run = make_iraf_echelle_spectrum(dir->path());
    if (m.run.exit_code == 0 && std::filesystem::exists(dir->path() / kIrafEchTestFile))
      m.path = dir->path() / kIrafEchTestFile;
    return m;
  }();
  return made;
}

}  // namespace telk::testing

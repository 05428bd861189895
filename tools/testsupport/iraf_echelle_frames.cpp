// Echelle frames made by IRAF: see iraf_echelle_frames.hpp.
#include "tools/testsupport/iraf_echelle_frames.hpp"

#include <cstdio>

namespace telk::testing {

RunResult make_iraf_echelle_frames(const std::filesystem::path& dir) {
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
  return run_iraf(script, dir);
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

}  // namespace telk::testing

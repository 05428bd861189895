// group-statistics-run: the group statistics of the workbench ("Statistic info in Image(s)...") over FITS files
// from the command line, without a window: the rectangle (whole frames by default) measured in every file, the
// table printed. The timing side of tools/bench/statistics_vs_numpy.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "common/big_array.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/group_statistics.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace {

const char kUsage[] =
    "usage: group-statistics-run [--box X1 X2 Y1 Y2] FILE.fits...\n"
    "Prints the statistics table of the rectangle (default: the whole first frame) over the files, and the time\n"
    "from reading the first header to the last line.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace telk;
  using namespace telk::imagebench;
  KeepWorkBlocksMapped();  // as telk95 does at start
  int first_file = 1;
  std::string box[4];
  bool boxed = false;
  if (argc > 1 && std::string_view(argv[1]) == "--box") {
    if (argc < 7) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    for (int i = 0; i < 4; ++i) box[i] = argv[2 + i];
    boxed = true;
    first_file = 6;
  }
  if (first_file >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  FitsModule fits([](std::string_view text) { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); });
  ChosenFiles chosen;
  chosen.job = std::string(kJobStatistics);
  for (int i = first_file; i < argc; ++i) {
    ChosenFile f;
    f.path = argv[i];
    std::int16_t ok = 0, bitpix = 0;
    std::int32_t n2 = 0;
    std::string date, time;
    double exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
    fits.ReadFitsHeaderInfo(ok, f.path, f.header_length, f.naxis1, n2, f.object, date, bitpix, f.bscale, f.bzero,
                            exposure, time, jd, crval1, cdelt1);
    f.naxis2 = static_cast<std::int16_t>(n2);
    f.bitpix = bitpix;
    // As the file-group picker does, a file without an image header does not join the group.
    if (ok != 1) {
      std::fprintf(stderr, "group-statistics-run: %s: no FITS image header; left out\n", f.path.c_str());
      continue;
    }
    chosen.files.push_back(f);
  }
  if (chosen.files.empty()) return 1;
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { std::fprintf(stderr, "%s\n", r.text.c_str()); });
  GroupStatisticsForm form(chosen, fits, dialogs, true, false);
  if (boxed) {
    for (int i = 0; i < 4; ++i) form.corner_texts[static_cast<std::size_t>(i)] = box[i];
  } else {
    form.corner_texts = {"1", std::to_string(chosen.files.front().naxis1), "1",
                         std::to_string(chosen.files.front().naxis2)};
  }
  const int measured = form.run();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fwrite(form.table.data(), 1, form.table.size(), stdout);
  std::printf("%d of %d files measured in %.3f ms\n", measured, chosen.count(), ms);
  return measured == argc - first_file ? 0 : 1;
}

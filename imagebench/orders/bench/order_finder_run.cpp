// order-finder-run: the automatic order finder from a FITS file to its written mask and aperture database, as the
// image workbench runs it (header and data read, the cross-cut smoothed and searched, every candidate traced,
// the .msk file and the IRAF database written), without a window: the timing side of tools/bench/order_finder_vs_iraf.
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "common/big_array.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace {

const char kUsage[] =
    "usage: order-finder-run [--rotate] [--report] FILE.fits [WINDOW] [FINDING_STEP] [CLIP]\n"
    "  --rotate      the frame's orders run along its columns (IRAF's DISPAXIS 2): loaded turned\n"
    "  --report      the finder's closing message on the standard error\n"
    "  WINDOW        smoothing window [rows] (default or \"-\": the finder's own)\n"
    "  FINDING_STEP  tracing step [columns] (default 20)\n"
    "  CLIP          1: drop candidates whose width is off by sigma clipping (default 0)\n"
    "Writes FILE.msk and database/apFILE beside the file; prints the orders found and the time taken from\n"
    "reading the file to the written database, wall-clock and processor (user + system of all threads).\n";

// User + system time of the whole process (every thread) so far [ms].
double processor_ms() {
  // RUSAGE_SELF adds up the threads of the process, so a difference of two readings can exceed the
  // wall-clock time when several threads work at once.
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  // Seconds and microseconds are separate fields, both brought to milliseconds: 1 s and 250000 us
  // give 1000 + 250 = 1250.
  return (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e3 + (used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-3;
}

// True only when the whole text is one decimal integer: "20" passes, while "20x" stops at the x
// and fails, as do an empty text, a leading plus sign and a number too large for int. On failure
// `value` keeps what it held.
bool parse_int(std::string_view text, int& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telk;
  KeepWorkBlocksMapped();  // as telk95 does at start
  bool rotate = false, report = false;
  // The options come before the file, in either order. Each one taken shifts argv by one, so the
  // positions below count from FILE at argv[1] however many options were given.
  while (argc > 1 && (std::string_view(argv[1]) == "--rotate" || std::string_view(argv[1]) == "--report")) {
    (std::string_view(argv[1]) == "--rotate" ? rotate : report) = true;
    ++argv;
    --argc;
  }
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // After the shift argc is 2 to 5: the program, FILE and up to three further arguments. A leading
  // dash here is an unknown option, so a file named that way has to be given as ./-name.
  if (argc < 2 || argc > 5 || std::string_view(argv[1]).starts_with("-")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  int step = 20, clip = 0;
  // WINDOW is not parsed here, since the finder takes it as text; arguments left out keep the
  // defaults 20 and 0.
  if ((argc > 3 && !parse_int(argv[3], step)) || (argc > 4 && !parse_int(argv[4], clip))) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Both clocks start after the argument checks and before the file is read.
  const auto start = std::chrono::steady_clock::now();
  const double start_cpu = processor_ms();
  // Messages go to the standard error, which leaves the standard output to the result lines.
  imagebench::FitsModule fits([](std::string_view text) { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); });
  imagebench::FitsImageReader reader;
  ResultOf<imagebench::LoadedImage> image = imagebench::LoadFitsImage(fits, reader, path, true, rotate);
  if (!image.ok()) {
    std::fprintf(stderr, "order-finder-run: %s\n", image.message().c_str());
    return 1;
  }
  orders::MaskMarks marks;
  orders::MaskCreateSettings create;
  create.FindingStep = static_cast<std::int16_t>(step);
  orders::OrderFinderContext ctx{image->pixels, marks, create, 5, {}, {}, {}};
  ctx.files.image_path = path;
  ctx.files.image_name = path.filename().string();
  ctx.files.rotated = rotate;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  orders::OrderTracingView view;
  orders::OrderFinderHost host;
  orders::OrderFinder finder(ctx, dialogs, progress, view, host);
  finder.load();
  // This follows load() so that the argument replaces the finder's own window. A "-" holds the
  // place, so that "FILE.fits - 10 1" sets the step and clipping alone.
  if (argc > 2 && std::string_view(argv[2]) != "-") finder.window_text = argv[2];
  finder.sigma_clip = clip != 0;
  finder.find();
  // The variable adds one candidate, a copy of the last with its `gc` replaced, and the list is
  // sorted again because push_back puts it at the end. With no candidates there is nothing to copy
  // and the variable has no effect.
  if (const char* extra = std::getenv("ORDER_FINDER_RUN_ADD_ROW"); extra != nullptr && !finder.candidates().empty()) {
    orders::OrderFinder::Candidate c = finder.candidates().back();
    c.gc = std::atof(extra);
    finder.candidates().push_back(c);
    finder.sort_apertures();
  }
  const std::size_t found = finder.candidates().size();
  // The answer is queued before accept(), as nobody is there to press a button.
  dialogs.answer(platform::Answer::OK);  // the closing message
  const Result accepted = finder.accept();
  // Printed ahead of the check, so the transcript also appears when accept() failed.
  if (report) std::fprintf(stderr, "%s\n", dialogs.transcript().c_str());
  if (!accepted.ok()) {
    std::fprintf(stderr, "order-finder-run: %s\n", accepted.message().c_str());
    return 1;
  }
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Both times are taken before the result is printed, which keeps that output out of the
  // measurement.
  const double cpu_ms = processor_ms() - start_cpu;
  std::printf("%zu candidates, %d orders written to %s\n%.3f ms from reading the file to the written database"
              " (processor time %.3f ms)\n",
              found, finder.marks_written, orders::MakeApertureDatabasePath(path.string()).c_str(), elapsed_ms, cpu_ms);
  return 0;
}

// demo-reduce: the image workbench's next steps on a demo night, without windows, through the same logic the
// windows drive: the automatic order finder on the flat and its Accept (the ".msk" mask and the IRAF aperture
// database beside the flat), the batch extraction of every star frame through that mask (the "log" of the batch
// beside the frames) and the averaging of the extracted spectra, one result per object. A developer tool for
// tools/run-demo, not part of the suite.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/big_array.hpp"
#include "imagebench/averaging/averaging_window.hpp"
#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/integration.hpp"
#include "imagebench/extraction/quiet_run_view.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/shell/batch_files.hpp"
#include "imagebench/shell/fitsheader_access.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"

namespace {

using namespace telk;
namespace fs = std::filesystem;

// Printed to stderr, with exit code 2, for an option that is not known, an option whose value is
// missing, or fewer than two file names. The defaults quoted in it are set elsewhere, the aperture
// of 9 and the background NO in main(), so a change there has to be repeated in this text.
const char kUsage[] =
    "usage: demo-reduce [--window W] [--step S] [--clip] [--aperture N] [--background NO|POLY3]\n"
    "                   FLAT.fits STAR.fits...\n"
    "  FLAT.fits     bias-subtracted (or combined) flat: the orders are found and accepted on it\n"
    "                (FLAT.msk and database/apFLAT written beside it)\n"
    "  STAR.fits     bias-subtracted star frames, all in one folder: extracted through FLAT.msk (SIMPLE sums,\n"
    "                <stem>_v.fits and the batch \"log\" beside them), then averaged per OBJECT (\"Average\")\n"
    "  --window W    the order finder's smoothing window [rows] (default the finder's own: 5 % of the\n"
    "                cross-cut, or 1.5 times the orders' spacing where the spacing is longer than that)\n"
    "  --step S      tracing step [columns], 5 to 100 (default the mask tool's, 100)\n"
    "  --clip        drop the candidates whose width is off (sigma clipping)\n"
    "  --aperture N  full width [rows] of the extraction apertures (default 9)\n"
    "  --background  scattered light: NO (default; the frames are bias-subtracted) or POLY3 (fitted and removed)\n"
    "The settings of the averaging are kept in telk.ini in the folder of the star frames.\n";

// A string_view need not end in a zero byte, so the length goes along as the precision of "%.*s".
void print_message(std::string_view text) { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); }

// Replaces each line-break character by one blank, so the length stays the same: "a\r\nb" becomes
// "a", two blanks, "b". It keeps the batch's closing message on a single line of the report.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Step 1: the orders of the flat, found and accepted.
struct FinderChoices {
  // Kept as text because the finder takes its window as text; main() has already checked that it
  // is a whole number of at least 1.
  std::string window;     // smoothing window [rows]; empty: the finder's own (5 % of the cut)
  bool sigma_clip = false;  // candidates of an odd width dropped
  // 0 can only mean "not given", since main() refuses a typed value outside 5 to 100.
  int step = 0;             // tracing step [columns], 5..100; 0: the mask tool's own
};

// Drives the finder in the order load, find, accept, with scripted objects standing in for the
// dialogs and the progress display. mask is assigned only once accept() has succeeded, and the
// caller may use it only when the result is true.
bool find_orders(imagebench::FitsModule& fits, const fs::path& flat, const FinderChoices& choices, fs::path& mask) {
  imagebench::FitsImageReader reader;
  ResultOf<imagebench::LoadedImage> image = imagebench::LoadFitsImage(fits, reader, flat, true, false);
  if (!image.ok()) {
    std::fprintf(stderr, "demo-reduce: %s\n", image.message().c_str());
    return false;
  }
  orders::MaskMarks marks;
  orders::MaskCreateSettings create;
  // The cast cannot overflow, as main() limits the step to 100. With 0 the default of
  // MaskCreateSettings stays in force.
  if (choices.step > 0) create.FindingStep = static_cast<std::int16_t>(choices.step);
  orders::OrderFinderContext ctx{image->pixels, marks, create, 5, {}, {}, {}};
  ctx.files.image_path = flat;
  ctx.files.image_name = flat.filename().string();
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  orders::OrderTracingView view;
  orders::OrderFinderHost host;
  orders::OrderFinder finder(ctx, dialogs, progress, view, host);
  finder.load();
  // An empty choice leaves the finder's own text alone. The report below prints window_text and
  // not the choice, so it shows the window in either case.
  if (!choices.window.empty()) finder.window_text = choices.window;
  finder.sigma_clip = choices.sigma_clip;
  finder.find();
  // Counted before accept(), so the report can set the orders found beside the orders traced,
  // which are counted in marks_written.
  const std::size_t found = finder.candidates().size();
  // The answer has to be there before accept() runs, because nobody is present to press OK when
  // the message comes up.
  dialogs.answer(platform::Answer::OK);  // the closing message of Accept
  const Result accepted = finder.accept();
  if (!accepted.ok()) {
    std::fprintf(stderr, "demo-reduce: %s\n", accepted.message().c_str());
    return false;
  }
  // Only the last extension is exchanged: night/flat.fits gives night/flat.msk, and flat.a.fits
  // gives flat.a.msk.
  mask = flat;
  mask.replace_extension(".msk");
  const std::string database = orders::MakeApertureDatabasePath(flat.string());
  std::printf("%s: %zu orders found (smoothing window %s rows, sigma clip %s), %d traced every %d columns and "
              "accepted\n  mask %s\n  aperture database %s\n",
              flat.string().c_str(), found, finder.window_text.c_str(), choices.sigma_clip ? "on" : "off",
              finder.marks_written, static_cast<int>(create.FindingStep), mask.string().c_str(), database.c_str());
  // A good result from accept() is not enough here, because the extraction reads the mask from
  // disk: at least one order must have been traced and the file must exist.
  if (finder.marks_written <= 0 || !fs::exists(mask)) {
    std::fprintf(stderr, "demo-reduce: no mask was written for %s\n", flat.string().c_str());
    return false;
  }
  return true;
}

// Step 2: the batch extraction of the star frames through the flat's mask.
bool extract_stars(imagebench::FitsModule& fits, const std::vector<fs::path>& stars, const fs::path& mask,
                   int aperture, const std::string& background, std::vector<std::string>& written) {
  // These settings replace the choices of a window: a group of files as the scope, and one fixed
  // mask for all of them, whose path goes into the request below.
  extraction::ExtractionSettings settings;
  settings.ExtractionScope = extraction::kScopeGroup;
  settings.UseFixedMask = true;
  settings.Method = "SIMPLE";
  settings.ExtractionMaskType = "CENTRAL";
  settings.Aperture = static_cast<std::int16_t>(aperture);
  // The one option feeds two settings. NO turns the subtraction off and leaves the fit method at
  // its default; POLY3 turns it on and is itself the name of the method.
  settings.SubstBack = background == "NO" ? "NO" : "YES";
  if (background != "NO") settings.MethodOfyFit = background;
  imagebench::FitsHeaderAccess headers(fits);
  std::vector<extraction::BatchFile> files;
  // All headers are read before the batch starts, so a single file that is not a FITS image ends
  // the step with no frame extracted.
  for (const fs::path& star : stars) {
    const imagebench::HeaderFacts h = headers.read(star);
    if (!h.accepted) {
      std::fprintf(stderr, "demo-reduce: %s is not a FITS image\n", star.string().c_str());
      return false;
    }
    files.push_back(imagebench::BatchFileFromHeader(star.string(), h));
  }
  extraction::IntegrationRequest rq;
  rq.settings = &settings;
  rq.current_mask_path = mask.string();
  extraction::IntegrationHooks hooks;
  // The hook takes the place of the file selection and hands over the list built above. It holds
  // files by reference, so the list must live until Integration() returns.
  hooks.pick_group = [&files] { return files; };
  extraction::ExtractImageEngine engine(&settings);
  extraction::QuietRunView view;
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::OK);  // the closing message
  const extraction::IntegrationReport report = extraction::Integration(rq, engine, view, dialogs, hooks);
  // The results are looked up by name on disk: star01.fits should have given star01_v.fits beside
  // it. A frame without its result is left out of written, which the comparison at the end then
  // notices.
  for (const fs::path& star : stars) {
    fs::path out = star;
    out.replace_filename(star.stem().string() + "_v.fits");
    if (!fs::exists(out)) continue;
    const imagebench::HeaderFacts h = headers.read(out);
    // In an extracted file each row is one order, so NAXIS2 is the number of orders and NAXIS1 the
    // number of columns.
    std::printf("%s -> %s: %d orders of %d columns\n", star.filename().string().c_str(),
                out.filename().string().c_str(), h.naxis2, h.naxis1);
    written.push_back(out.string());
  }
  // The folder of the first star stands for the whole batch, since main() refuses frames from
  // different folders.
  std::printf("%d of %d frames extracted (%s background); batch log %s\n%s\n", report.extracted, report.files,
              background.c_str(), (stars.front().parent_path() / "log").string().c_str(),
              one_line(report.message).c_str());
  // Three things must hold: the batch ran, no frame failed, and there is a result for each file of
  // the batch. With 3 files and 2 results the step fails and main() ends before the averaging.
  return report.ran && report.failed == 0 && static_cast<int>(written.size()) == report.files;
}

// Step 3: the extracted spectra averaged ("Average"), one result per object.
bool average_spectra(imagebench::FitsModule& fits, const std::vector<std::string>& spectra) {
  imagebench::FitsHeaderAccess headers(fits);
  imagebench::ChosenFiles chosen;
  chosen.job = "Select Extracted Spectra to Average";
  for (const std::string& path : spectra) {
    const imagebench::HeaderFacts h = headers.read(path);
    // The values are matched to the fields by position, so their order here must follow the
    // declaration of the element type.
    chosen.files.push_back({path, h.object, h.header_length, h.naxis1, static_cast<std::int16_t>(h.naxis2), h.bzero,
                            h.bscale, static_cast<double>(h.bitpix)});
  }
  // Needs at least one spectrum, because front() of an empty list is undefined. The spectra lie
  // beside the star frames, so the settings file lands in that folder too.
  const fs::path ini_path = fs::path(spectra.front()).parent_path() / "telk.ini";
  platform::Profile ini = platform::Profile::load(ini_path);
  platform::ScriptedDialogs dialogs;
  imagebench::averaging::AveragingWindow window(imagebench::averaging::AveragingVariant::Current, chosen, ini, dialogs,
                                               fits);
  // The demo's choice: "Average" (the window's default adds the spectra up); the result is then on the scale of
  // one exposure and its mid-exposure keywords describe the group.
  window.settings.ave_coe = 2;
  window.start();
  // start() reports through the state. If the window is not running, its log is the only
  // explanation there is, so it goes to stderr.
  if (window.state() != imagebench::averaging::RunState::Running) {
    std::fprintf(stderr, "demo-reduce: the averaging did not start\n%s\n", window.log_text().c_str());
    return false;
  }
  window.run_until_pause();
  // Only Done counts as success; a run that paused in another state gives false, but its log is
  // still printed.
  bool ok = window.state() == imagebench::averaging::RunState::Done;
  // The window's log names every result ("->path"; a one-file group is copied to <object>_ave1).
  std::string shown;
  // Carriage returns are dropped so that the console gets plain line feeds.
  for (char c : window.log_text())
    if (c != '\r') shown += c;
  std::printf("%s", shown.c_str());
  return ok;
}

}  // namespace

// Checks all arguments first, then runs the three steps in order, each on the files the one before
// it has written. Exit code 2 means a wrong command line, 1 a missing file or a failed step, 0
// success.
int main(int argc, char** argv) {
  KeepWorkBlocksMapped();  // as telk95 does at start
  int aperture = 9;
  FinderChoices finder;
  std::string background = "NO";
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The test for a following argument guards args[++i]. An "--aperture" in last place fails it,
    // falls through to the branch for a leading dash and prints the usage; the other options with
    // a value work the same way.
    if (args[i] == "--aperture" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      const auto r = std::from_chars(v.data(), v.data() + v.size(), aperture);
      // from_chars stops at the first character that does not fit, so the end pointer is compared
      // too: "9x" parses as 9 but leaves the "x" and is refused. The upper limit also keeps the
      // later cast to 16 bits in range.
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || aperture < 1 || aperture > 999) {
        std::fprintf(stderr, "demo-reduce: --aperture wants a width of 1 to 999 rows, not %s\n", v.c_str());
        return 2;
      }
    } else if (args[i] == "--window" && i + 1 < args.size()) {
      finder.window = args[++i];
      int w = 0;
      // The number in w serves the check only; the finder is given the text.
      const auto r = std::from_chars(finder.window.data(), finder.window.data() + finder.window.size(), w);
      if (r.ec != std::errc() || r.ptr != finder.window.data() + finder.window.size() || w < 1) {
        std::fprintf(stderr, "demo-reduce: --window wants a width in rows, not %s\n", finder.window.c_str());
        return 2;
      }
    } else if (args[i] == "--step" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      const auto r = std::from_chars(v.data(), v.data() + v.size(), finder.step);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || finder.step < 5 || finder.step > 100) {
        std::fprintf(stderr, "demo-reduce: --step wants 5 to 100 columns, not %s\n", v.c_str());
        return 2;
      }
    } else if (args[i] == "--clip") {
      finder.sigma_clip = true;
    } else if (args[i] == "--background" && i + 1 < args.size()) {
      background = args[++i];
      // Checked here because extract_stars() passes anything other than NO on as the name of a fit
      // method.
      if (background != "NO" && background != "POLY3") {
        std::fprintf(stderr, "demo-reduce: --background is NO or POLY3, not %s\n", background.c_str());
        return 2;
      }
    } else if (!args[i].empty() && args[i][0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      // Absolute and normalised paths make the folder comparison below work on equal spellings:
      // star1.fits and sub/../star2.fits get the same parent.
      files.push_back(fs::absolute(args[i]).lexically_normal());
    }
  }
  // The least that makes sense is one flat and one star frame.
  if (files.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  for (const fs::path& f : files)
    if (!fs::is_regular_file(f)) {
      std::fprintf(stderr, "demo-reduce: no file %s\n", f.string().c_str());
      return 1;
    }
  // Position alone decides: the first file is the flat, the others are the stars.
  const fs::path flat = files.front();
  const std::vector<fs::path> stars(files.begin() + 1, files.end());
  // The comparison is by the text of the path, so one folder reached by two different routes, say
  // through a link, counts as two.
  for (const fs::path& s : stars)
    if (s.parent_path() != stars.front().parent_path()) {
      std::fprintf(stderr, "demo-reduce: the star frames must lie in one folder (the batch keeps one log)\n");
      return 2;
    }

  // Created only after the arguments have passed, and shared by all three steps.
  imagebench::FitsModule fits(print_message);
  std::printf("-- Orders of the flat (automatic order finder, Accept)\n");
  fs::path mask;
  if (!find_orders(fits, flat, finder, mask)) return 1;
  std::printf("\n-- Extraction of the star frames (batch, SIMPLE, mask %s, aperture %d rows)\n",
              mask.filename().string().c_str(), aperture);
  std::vector<std::string> spectra;
  if (!extract_stars(fits, stars, mask, aperture, background, spectra)) return 1;
  std::printf("\n-- Averaging of the extracted spectra (one result per object)\n");
  if (!average_spectra(fits, spectra)) return 1;
  return 0;
}

// echelle-synth: writes synthetic echelle exposures (FITS) with their truth files, for tests and the demo.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/atomic_file.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"

namespace {

using telk::synth::FrameKind;
using telk::synth::FrameOptions;

// Goes to standard error with exit code 2 when arguments are missing or wrong, but to standard
// output with code 0 for --help. The defaults quoted here are typed by hand and must follow those
// in FrameOptions.
const char kUsage[] =
    "usage: echelle-synth [options]\n"
    "  --kind bias|flat|lamp|star|night   what to write (default night: 3 bias, 3 flat, 2 lamp, 3 star)\n"
    "  --out DIR          output folder, created when missing (default .)\n"
    "  --name STEM        file stem of a single frame (default <kind>01)\n"
    "  --size WxH         NAXIS1 x NAXIS2 (default 512x512)\n"
    "  --orders N         number of orders (default 10)\n"
    "  --seed N           seed of noise and cosmic-ray hits (default 20260314)\n"
    "  --bitpix 16|-32    pixel type (default 16, stored with BZERO 32768)\n"
    "  --velocity KMS     star radial velocity [km/s] (default 0)\n"
    "  --exptime S        exposure time [s] (default by kind: 0, 20, 60, 900)\n"
    "  --object NAME      OBJECT (default by kind)\n"
    "  --date YYYY-MM-DD  DATE-OBS (default 2026-03-14)\n"
    "  --ut hh:mm:ss      UT of the start (default 19:30:00)\n"
    "  --cosmics N        number of cosmic-ray hits (default by exposure and area)\n"
    "  --noiseless        write the noiseless model (no noise, no cosmic-ray hits)\n"
    "Each frame <stem>.fits comes with <stem>.traces.txt, <stem>.spectra.txt, <stem>.lines.txt and\n"
    "<stem>.cosmics.txt; their first lines ('#') describe their columns. A night also gets thar.marks.txt:\n"
    "the dispersion marks kept from an earlier night (order,\"x\",\"lambda\" of isolated lamp lines).\n";

// Accepts the text only when from_chars uses all of it, so "12x", an empty text, a leading blank
// or a leading "+" fail, as does a number too large for T. On false the value may still have been
// overwritten, as "12x" stores 12, so callers must stop.
template <typename T>
bool parse_number(const std::string& text, T& value) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Returns the exit code as well as printing, so that main can leave with "return fail(...)".
int fail(const std::string& message) {
  std::cerr << "echelle-synth: " << message << "\n";
  return 2;
}

// Reads a value back from a fixed-format card: the key is columns 1-8 without trailing blanks, the
// value columns 11-30, or the text between the quotes when column 11 holds one. For IMAGETYP=
// 'zero    ' the closing quote is at index 19, so 8 characters are taken and trimmed to "zero". An
// absent key gives an empty string.
std::string card_value(const std::vector<std::string>& cards, const std::string& key) {
  for (const std::string& card : cards) {
    std::string k = card.substr(0, 8);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    if (k != key) continue;
    std::string v = card.substr(10, 20);
    if (!v.empty() && v.front() == '\'') {
      std::size_t end = card.find('\'', 11);
      v = card.substr(11, end == std::string::npos ? std::string::npos : end - 11);
    }
    std::size_t a = v.find_first_not_of(' ');
    std::size_t b = v.find_last_not_of(' ');
    // An all-blank value has no first character to find, and substr at npos would throw, hence the
    // separate empty result.
    return a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
  }
  return {};
}

}  // namespace

// Runs in three stages: parse the options, turn them into a plan of one or more frames, then build
// and write each frame in plan order with one table row each. Any failure ends the run with code
// 2; frames written before it stay on disk.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Without arguments it says how to use it rather than filling the current folder with a night.
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  FrameOptions options;
  std::string kind = "night";
  std::string out = ".";
  std::string name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--noiseless") {
      options.noise = false;
      continue;
    }
    // Each name listed here needs a branch in the chain below. Without one, its value would be
    // consumed and silently ignored, because ok starts as true.
    static const char* const kWithValue[] = {"--kind", "--out", "--name", "--size", "--orders", "--seed", "--bitpix",
                                             "--velocity", "--exptime", "--object", "--date", "--ut", "--cosmics"};
    if (std::find(std::begin(kWithValue), std::end(kWithValue), a) == std::end(kWithValue))
      return fail("unknown option " + a + "\n" + kUsage);
    if (i + 1 >= args.size()) return fail("missing value after " + a + "\n" + kUsage);
    // The next argument is taken whatever it looks like, so "--velocity -12.5" works. The
    // reference a still names the option after i moves on, which the error message below relies
    // on.
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--kind") {
      kind = v;
      // Only "night" or a text parse_kind accepts gets through, which is what lets the plan step
      // dereference parse_kind without a test.
      ok = kind == "night" || telk::synth::parse_kind(v).has_value();
    } else if (a == "--out") {
      out = v;
    } else if (a == "--name") {
      name = v;
    } else if (a == "--size") {
      // Splits at the first "x": "512x256" gives 512 and 256, while "512x" and "512x256x3" fail
      // because the second part is not wholly a number.
      std::size_t xpos = v.find('x');
      ok = xpos != std::string::npos && parse_number(v.substr(0, xpos), options.width_px) &&
           parse_number(v.substr(xpos + 1), options.height_px);
    } else if (a == "--orders") {
      ok = parse_number(v, options.order_count);
    } else if (a == "--seed") {
      ok = parse_number(v, options.seed);
    } else if (a == "--bitpix") {
      ok = parse_number(v, options.bitpix);
    } else if (a == "--velocity") {
      ok = parse_number(v, options.velocity_kms);
    } else if (a == "--exptime") {
      // Negative times are refused here because FrameOptions uses a value below 0 to mean the
      // kind's default; --cosmics has the same rule.
      ok = parse_number(v, options.exposure_s) && options.exposure_s >= 0;
    } else if (a == "--object") {
      options.object = v;
    } else if (a == "--date") {
      options.date_obs = v;
    } else if (a == "--ut") {
      options.ut = v;
    } else if (a == "--cosmics") {
      ok = parse_number(v, options.cosmic_count) && options.cosmic_count >= 0;
    }
    if (!ok) return fail("bad value for " + a + ": " + v);
  }

  std::vector<telk::synth::NightFrame> plan;
  if (kind == "night") {
    if (!name.empty()) return fail("--name applies to a single frame, not to --kind night");
    plan = telk::synth::night_plan(options);
  } else {
    options.kind = *telk::synth::parse_kind(kind);
    plan.push_back({name.empty() ? kind + "01" : name, options});
  }
  // The whole plan is checked before the folder is created, so a bad option leaves nothing behind.
  // It also keeps make_frame from throwing invalid_argument, which main does not catch.
  for (const auto& f : plan) {
    std::string fault = telk::synth::check_options(f.options);
    if (!fault.empty()) return fail(fault);
  }

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  // The error code is tested rather than the return value, since create_directories also returns
  // false when the folder already exists.
  if (ec) return fail("cannot create folder " + out + ": " + ec.message());

  bool marks_written = false;
  std::printf("%-14s %9s %-9s %-8s %-10s %-10s %-8s %8s %8s\n", "file", "bytes", "size", "IMAGETYP", "OBJECT",
              "DATE-OBS", "UT", "EXPTIME", "v[km/s]");
  for (const auto& f : plan) {
    telk::synth::Frame frame = telk::synth::make_frame(f.options);
    std::string error;
    std::vector<std::filesystem::path> written = telk::synth::write_frame(frame, out, f.stem, &error);
    if (written.empty()) return fail(error);
    // Only the first lamp of a night supplies the marks file, whose name is fixed; the flag stops
    // the later lamp from replacing it.
    if (kind == "night" && frame.options.kind == FrameKind::Lamp && !marks_written) {
      const auto marks = std::filesystem::path(out) / "thar.marks.txt";
      const telk::Result saved = telk::write_file_atomically(marks, telk::synth::dispersion_marks_text(frame));
      if (!saved) return fail(saved.message());
      marks_written = true;
    }
    std::uintmax_t bytes = std::filesystem::file_size(written.front(), ec);
    std::string size = std::to_string(frame.options.width_px) + "x" + std::to_string(frame.options.height_px);
    // The text columns come from the finished header cards, not from the command line, so they
    // show the defaults that were filled in. The velocity is printed for star frames only.
    std::printf("%-14s %9ju %-9s %-8s %-10s %-10s %-8s %8s %8s\n", written.front().filename().c_str(), bytes,
                size.c_str(), card_value(frame.cards, "IMAGETYP").c_str(), card_value(frame.cards, "OBJECT").c_str(),
                card_value(frame.cards, "DATE-OBS").c_str(), card_value(frame.cards, "UT").c_str(),
                card_value(frame.cards, "EXPTIME").c_str(),
                frame.options.kind == FrameKind::Star ? card_value(frame.cards, "SYNVELO").c_str() : "");
  }
  std::printf("%zu frame(s) with truth files (.traces.txt .spectra.txt .lines.txt .cosmics.txt) in %s\n",
              plan.size(), out.c_str());
  return 0;
}

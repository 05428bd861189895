// The batch extraction driver: see integration.hpp.
#include "imagebench/extraction/integration.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/line_end.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"

namespace telk::extraction {

namespace {

using text::kCrLf;

// Failures named one by one in the closing message; a message box taller than this would not fit a screen.
constexpr std::size_t kReasonsShown = 10;

std::string number_line(std::int64_t n) { return text::PrintLine().add_zoned_integer(n).text(); }

}  // namespace

std::string ApplyReferenceRule(const std::string& stem, const std::string& rule) {
  const std::size_t a = rule.find('%');
  if (a == std::string::npos || a + 1 >= rule.size()) return stem;
  const std::size_t b = rule.find('%', a + 1);
  if (b == std::string::npos || b + 1 >= rule.size()) return stem;
  const std::size_t c = rule.find('%', b + 1);
  if (c == std::string::npos) return stem;
  const std::string find = text::upper_ascii(rule.substr(a + 1, b - a - 1));
  const std::string replacement = text::upper_ascii(rule.substr(b + 1, c - b - 1));
  std::string s = text::upper_ascii(stem);
  if (find.empty()) return s;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = s.find(find); at != std::string::npos; at = s.find(find, from)) {
    out.append(s, from, at - from);
    out += replacement;
    from = at + find.size();
  }
  out.append(s, from, std::string::npos);
  return out;
}

std::string BatchMaskPath(const std::string& batch_folder, const std::string& image_path, const std::string& rule) {
  const std::string database = join_path(batch_folder, "database");
  const std::string name = "ap" + ApplyReferenceRule(aperture_database_stem(image_path), rule);
  const std::string exact = join_path(database, name);
  if (platform::file_exists(exact)) return exact;
  // Names written on a system that ignores letter case may differ from ours in case only; a single such file is
  // taken, several are ambiguous and none is chosen.
  std::error_code ec;
  std::string found;
  int matches = 0;
  for (std::filesystem::directory_iterator it(database, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (equals_ignore_case(entry, name) && it->is_regular_file(ec)) {
      ++matches;
      found = it->path().string();
    }
  }
  return matches == 1 ? found : exact;
}

std::string LogSizesLine(std::int32_t header_length, std::int32_t naxis1, std::int32_t naxis2) {
  text::PrintLine line;
  line.add_zoned_integer(header_length);
  line.next_zone();
  line.add_zoned_integer(naxis1);
  line.add_zoned_integer(naxis2);
  return line.text();
}

IntegrationReport Integration(const IntegrationRequest& request, ExtractionEngine& engine, ExtractionRunView& view,
                              platform::Dialogs& dialogs, const IntegrationHooks& hooks) {
  IntegrationReport report;
  const ExtractionSettings& settings = *request.settings;

  // 1. Files.
  std::vector<BatchFile> files;
  if (settings.ExtractionScope == kScopeGroup) {
    if (hooks.pick_group) files = hooks.pick_group();
    if (files.empty()) return report;
  } else {
    std::optional<BatchFile> current;
    if (hooks.read_header) current = hooks.read_header(request.loaded_image_path);
    if (!current) {
      report.message = "Cannot read the header of " + request.loaded_image_path;
      dialogs.message(report.message, kExtractionMessageTitle);
      return report;
    }
    current->path = request.loaded_image_path;
    if (current->bscale == 0.0) current->bscale = 1.0;
    files.push_back(*current);
  }
  report.files = static_cast<int>(files.size());

  // The tilt solution is read before anything is asked, so that a bad file stops the batch at once.
  if (!settings.TiltSolutionPath.empty()) {
    auto tilt = ReadTiltSolution(settings.TiltSolutionPath);
    if (!tilt) {
      report.message = "Incorrect Tilt Solution file";
      dialogs.message(report.message + "\r\n" + tilt.message(), kExtractionMessageTitle);
      return report;
    }
    report.tilt = std::make_shared<const TiltSolution>(std::move(*tilt));
  }

  // 2. Object names, all asked before the first extraction.
  std::vector<std::string> names;
  std::string last_answer = "NoName";
  for (const BatchFile& f : files) {
    if (!f.object.empty() && f.object != "NoName") {
      names.push_back(f.object);
      continue;
    }
    const platform::InputAnswer a = dialogs.input(platform::InputRequest{
        f.path + "\r\nEnter Object name (to be written in the OUTPUT file)", "STAR(OBJECT) name", last_answer});
    last_answer = (a.cancelled || a.text.empty()) ? std::string("NoName") : a.text;
    names.push_back(last_answer);
  }

  // 4. The batch folder and the first part of the log.
  report.ran = true;
  const std::string folder = folder_of(files.front().path);
  const std::string log_path = join_path(folder, "log");
  {
    std::string head = number_line(report.files) + kCrLf;
    for (int i = 1; i <= report.files; ++i)
      head += text::PrintLine().add_zoned_integer(i).add_zoned(files[static_cast<std::size_t>(i - 1)].path).text() +
              kCrLf;
    report.log_written = write_file_atomically(log_path, head).ok();
  }
  auto log = [&](const std::string& bytes) {
    if (report.log_written) report.log_written = append_to_file(log_path, bytes).ok();
  };

  // Why each file was not extracted, for the closing message: the user reads it there, not only in the log.
  std::vector<std::string> reasons;
  auto failed = [&](const BatchFile& f, const std::string& why) {
    ++report.failed;
    reasons.push_back(file_name(f.path) + ": " + why);
  };

  // 5. The images, one after the other.
  for (int i = 1; i <= report.files; ++i) {
    const BatchFile& f = files[static_cast<std::size_t>(i - 1)];
    std::string mask;
    if (settings.UseFixedMask) {
      mask = request.current_mask_path;
    } else {
      platform::create_folders(join_path(folder, "database"));
      mask = BatchMaskPath(folder, f.path, settings.referenceRule);
    }
    std::string block = number_line(i) + kCrLf + f.path + kCrLf + names[static_cast<std::size_t>(i - 1)] + kCrLf +
                        LogSizesLine(f.header_length, f.naxis1, f.naxis2) + kCrLf + file_name(mask) + kCrLf;
    if (!platform::file_exists(mask)) {
      log(block + "Mask not exists " + mask + kCrLf);
      failed(f, "Mask not exists " + mask);
    } else {
      log(block);
      ExtractionJob job;
      job.object = names[static_cast<std::size_t>(i - 1)];
      job.image_path = f.path;
      job.mask_path = mask;
      job.header_length = f.header_length;
      job.naxis1 = static_cast<std::int16_t>(f.naxis1);
      job.naxis2 = f.naxis2;
      job.gapless = request.gapless;
      job.ycut_spline_order = request.ycut_spline_order;
      job.ycut_clip_iterations = request.ycut_clip_iterations;
      job.settings = &settings;
      job.tilt = report.tilt;
      const ExtractionOutcome outcome = engine.extract(job, view);
      if (outcome.kind == ExtractionOutcome::Kind::Failed) {
        log("Extraction failed: " + outcome.message + kCrLf);
        failed(f, "Extraction failed: " + outcome.message);
      } else {
        if (!outcome.log_note.empty()) log(outcome.log_note + kCrLf);
        ++report.extracted;
      }
    }
    view.yield();
  }

  // 6. The engine replaced the loaded image with each extracted one.
  if (hooks.restore_loaded_image) hooks.restore_loaded_image();

  // 7. One closing message.
  const std::string log_shown = join_path(folder, "log");
  if (report.failed == 0) {
    report.message = "All done";
  } else if (report.log_written) {
    report.message = "There are extraction problems. Check " + log_shown;
  } else {
    report.message = "There are extraction problems.";
  }
  if (report.failed > 0)
    report.message += "\r\n" + std::to_string(report.failed) + " of " + std::to_string(report.files) +
                      (report.files == 1 ? " file was" : " files were") + " not extracted.";
  // The reasons of the first failures; a long batch names the rest by their number (the log has them all).
  const std::size_t shown = std::min<std::size_t>(reasons.size(), kReasonsShown);
  for (std::size_t k = 0; k < shown; ++k) report.message += "\r\n" + reasons[k];
  if (reasons.size() > shown)
    report.message += "\r\n... and " + std::to_string(reasons.size() - shown) + " more.";
  if (!report.log_written) report.message += "\r\nThe log " + log_shown + " could not be written.";
  dialogs.message(report.message, kExtractionMessageTitle);
  return report;
}

}  // namespace telk::extraction

// The gain finder: see gain_finder.hpp.
#include "imagebench/image/gain_finder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/number_text.hpp"
#include "imagebench/image/group_frame_reader.hpp"
#include "imagebench/image/image_edit_tools.hpp"
#include "numlib/include/image_arithmetic.h"

namespace telk::imagebench {

namespace {

// Indexed by GainFrame, the same order as files_.paths, labels, frames_ and read_; one index k
// must mean the same frame in all of them.
const char* const kFrameNames[4] = {"BIAS1", "BIAS2", "FF1", "FF2"};

std::string field(double value) { return text::right_align(text::format_pattern(value, "#######.000"), 11) + " "; }

}  // namespace

// Both corners are inclusive, and the rectangle must lie inside four frames of equal size, which
// calculate() checks first. Example: flat means of 1000 each, bias means of 100 each, deviations
// 50 (flat) and 30 (bias) give gain 1800 / (2500 - 900) = 1.125 and RON 1.125 * 30 / sqrt(2),
// about 23.9.
GainResult ComputeGain(const Matrix<float>& bias1, const Matrix<float>& bias2, const Matrix<float>& flat1,
                       const Matrix<float>& flat2, int x1, int x2, int y1, int y2) {
  GainResult r;
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  // Widened before the multiplication, so the product is formed in 64 bits.
  r.pixels = static_cast<std::int64_t>(w) * h;
  std::vector<double> flat_difference(static_cast<std::size_t>(r.pixels));
  std::vector<double> bias_difference(static_cast<std::size_t>(r.pixels));
  double s_ff1 = 0, s_ff2 = 0, s_b1 = 0, s_b2 = 0, s_df = 0, s_db = 0;
  // FINDGAIN1 takes pointers to 16-bit integers, so corners and sizes must fit that range.
  const auto a = static_cast<std::int16_t>(x1), b = static_cast<std::int16_t>(x2);
  const auto c = static_cast<std::int16_t>(y1), d = static_cast<std::int16_t>(y2);
  const auto columns = static_cast<std::int16_t>(flat1.size1()), rows = static_cast<std::int16_t>(flat1.size2());
  // Only the sizes of flat1 are passed, so the other three frames are indexed with them too. The
  // call yields the sums and, for each pixel, the two differences that the loop below needs.
  FINDGAIN1(&a, &b, &c, &d, &s_ff1, &s_ff2, &s_b1, &s_b2, &s_df, &s_db, &columns, &rows, flat1.data(), flat2.data(),
            bias1.data(), bias2.data(), flat_difference.data(), bias_difference.data());
  const double n = static_cast<double>(r.pixels);
  const double mean_df = s_df / n, mean_db = s_db / n;
  double var_f = 0, var_b = 0;
  // A second pass, because the mean must be known first. Subtracting it removes a constant level
  // offset between the two frames: differences 4, 6, 8 have mean 6 and variance (4 + 0 + 4) / 2 =
  // 4.
  for (std::size_t k = 0; k < flat_difference.size(); ++k) {
    var_f += (flat_difference[k] - mean_df) * (flat_difference[k] - mean_df);
    var_b += (bias_difference[k] - mean_db) * (bias_difference[k] - mean_db);
  }
  // One pixel has no spread to speak of: both deviations are 0 (and the gain undefined).
  r.std_flat = r.pixels > 1 ? std::sqrt(var_f / (n - 1)) : 0.0;
  r.std_bias = r.pixels > 1 ? std::sqrt(var_b / (n - 1)) : 0.0;
  r.mean_flat1 = s_ff1 / n;
  r.mean_flat2 = s_ff2 / n;
  r.mean_bias1 = s_b1 / n;
  r.mean_bias2 = s_b2 / n;
  const double denominator = r.std_flat * r.std_flat - r.std_bias * r.std_bias;
  // With equal variances gain and ron keep their 0 and defined stays false.
  if (denominator != 0) {
    r.gain = (r.mean_flat1 + r.mean_flat2 - r.mean_bias1 - r.mean_bias2) / denominator;
    // The difference of two frames with equal, independent noise spreads sqrt(2) times as much as
    // one frame, hence the division.
    r.ron = r.gain * r.std_bias / std::sqrt(2.0);
    // A NaN denominator passes the test against 0, so this check is what marks such a result
    // undefined.
    r.defined = std::isfinite(r.gain) && std::isfinite(r.ron);
  }
  return r;
}

std::string GainLine(const GainResult& r) {
  std::string line;
  // "n/a" fills the same width as a number, which keeps the later columns under the heading.
  line += r.defined ? field(r.ron) : text::right_align("n/a", 11) + " ";
  line += r.defined ? field(r.gain) : text::right_align("n/a", 11) + " ";
  line += text::right_align(text::format_pattern(static_cast<double>(r.pixels), "########"), 8) + " ";
  line += field(r.mean_bias1) + field(r.mean_bias2) + field(r.mean_flat1) + field(r.mean_flat2);
  line += field(r.std_bias) + field(r.std_flat);
  return line;
}

const std::array<std::string, 4>& GainFinderForm::DefaultLabels() {
  static const std::array<std::string, 4> labels{"Click here to set the File Name of the BIAS1",
                                                  "Click here to set the File Name of the BIAS2",
                                                  "Click here to set the File Name of the FLAT-FIELD1",
                                                  "Click here to set the File Name of the FLAT-FIELD2"};
  return labels;
}

// Image, files, FITS module and dialogs are held by reference and must outlive the form;
// calculate() therefore sees the current image sizes and flags.
GainFinderForm::GainFinderForm(const LoadedImage& image, GainFrameFiles& files, FitsModule& fits,
                               platform::Dialogs& dialogs, GainFinderHooks hooks)
    : image_(image), files_(files), fits_(fits), dialogs_(dialogs), hooks_(std::move(hooks)) {
  labels = DefaultLabels();
}

void GainFinderForm::load(const GainBox& box) {
  fill_box(box);
  for (int k = 0; k < 4; ++k) release(k);
  table = std::string(kGainHeading) + "\r\n";
}

// Frames in memory are untouched, so a new rectangle can be calculated without reading the files
// again.
void GainFinderForm::fill_box(const GainBox& box) {
  corner_texts = {text::integer_text(box.x1), text::integer_text(box.x2), text::integer_text(box.y1),
                  text::integer_text(box.y2)};
  const auto shown = GainFileLabels(files_.paths);
  // A frame without a label from GainFileLabels keeps the text it has.
  for (std::size_t k = 0; k < 4; ++k)
    if (shown[k]) labels[k] = *shown[k];
}

void GainFinderForm::choose_file(int frame) {
  const auto k = static_cast<std::size_t>(frame);
  platform::FileRequest request;
  if (hooks_.default_folder) request.folder = hooks_.default_folder();
  request.filter = "All Files (*.*)|*.*|FTS Files(*.fts;*.fits)|*.fts;*.fits";
  request.filter_index = 2;
  const platform::FileAnswer answer = dialogs_.open_file(request);
  if (answer.cancelled()) return;
  const std::string path = answer.path.string();
  // Compared before the new path is stored. Choosing the same path again keeps the frame in
  // memory, even if the file has changed on disk.
  if (path != files_.paths[k]) release(frame);
  files_.paths[k] = path;
  labels[k] = std::string(" ") + kFrameNames[k] + ": " + path;
}

// Pixels and flag go together: read_[k] may be true only while frames_[k] holds an accepted frame.
void GainFinderForm::release(int frame) {
  const auto k = static_cast<std::size_t>(frame);
  frames_[k].clear();
  read_[k] = false;
}

bool GainFinderForm::calculate() {
  int x1 = BoxInteger(corner_texts[0]), x2 = BoxInteger(corner_texts[1]);
  int y1 = BoxInteger(corner_texts[2]), y2 = BoxInteger(corner_texts[3]);
  // Ordering comes before clamping: corners 10 and 0 become 0 and 10, then 1 and 10.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x1 = std::max(x1, 1);
  x2 = std::max(x2, 1);
  y1 = std::max(y1, 1);
  y2 = std::max(y2, 1);
  const int n1 = image_.naxis1, n2 = image_.naxis2;
  // At least two columns are required while a single row is accepted, so the smallest rectangle
  // has two pixels and N - 1 is at least 1.
  if (x2 - x1 < 1) {
    dialogs_.message("Too small region");
    return false;
  }
  // Checking the larger corner is enough, since x1 does not exceed it. Too large a corner is
  // refused, whereas one below 1 was raised silently.
  if (x2 > n1) {
    dialogs_.message(" Xsize bound exceeding " + text::integer_text(n1));
    return false;
  }
  if (y2 > n2) {
    dialogs_.message(" Ysize bound exceeding " + text::integer_text(n2));
    return false;
  }
  for (int k = 0; k < 4; ++k)
    if (files_.paths[static_cast<std::size_t>(k)].empty()) {
      dialogs_.message(std::string(kFrameNames[k]) + " file is not set");
      return false;
    }

  // Cleared before events are processed so that the window can show it during the reads; every
  // return from here on must set it again.
  buttons_enabled = false;
  if (hooks_.process_events) hooks_.process_events();
  for (int k = 0; k < 4; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (read_[i]) continue;
    const std::string& path = files_.paths[i];
    // Reading with the loaded image's flags gives the frames its orientation, so the rectangle
    // covers the same pixels in each.
    const GroupFrame got = ReadGroupFrame(fits_, reader_, path, image_.swap_bytes, image_.transpose, frames_[i]);
    std::string refusal;
    if (got.status == GroupFrameStatus::HeaderFailed) refusal = "FITS error with " + path;
    else if (got.status != GroupFrameStatus::Read) refusal = path + ": " + got.reason + "; it is not used.";
    else if (got.naxis1 != n1 || got.naxis2 != n2)
      refusal = path + ": its image is " + text::integer_text(got.naxis1) + " x " + text::integer_text(got.naxis2) +
                ", the loaded image " + text::integer_text(n1) + " x " + text::integer_text(n2) + "; it is not used.";
    // Example: a refusal at FF1 releases BIAS1, BIAS2 and FF1, while an FF2 already in memory
    // stays.
    if (!refusal.empty()) {
      // The frames before it are read again next time; the one refused is not kept.
      for (int j = 0; j <= k; ++j) release(j);
      dialogs_.message(refusal);
      buttons_enabled = true;
      return false;
    }
    read_[i] = true;
    labels[i] = std::string(" ") + kFrameNames[k] + ": Reading done";
    if (hooks_.process_events) hooks_.process_events();
  }

  const GainResult r = ComputeGain(frames_[kBias1], frames_[kBias2], frames_[kFlat1], frames_[kFlat2], x1, x2, y1, y2);
  if (hooks_.process_events) hooks_.process_events();
  // Puts the paths back in place of the "Reading done" texts.
  for (std::size_t k = 0; k < 4; ++k) labels[k] = std::string(" ") + kFrameNames[k] + ": " + files_.paths[k];
  // The line is added even when the gain is undefined, and the function still returns true.
  table += GainLine(r) + "\r\n";
  buttons_enabled = true;
  if (!r.defined)
    dialogs_.message("The variances of the flat-field difference and of the bias difference are equal: the gain "
                     "and the read-out noise have no value here.");
  return true;
}

// The paths stay in files_, so the next load() can label the chosen files, but their pixels must
// be read again.
void GainFinderForm::close() {
  for (int k = 0; k < 4; ++k) release(k);
}

}  // namespace telk::imagebench

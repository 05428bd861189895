// The gain finder `frmFindGain` ("  Find gain"): the conversion gain and read-out noise of a CCD from two bias
// frames and two flat fields over one rectangle (the photon-transfer method on the difference of the two flats
// and the difference of the two biases). Each calculation appends one line to the window's table.
//
// The tool is modeless: while it is open the workbench is in mode "GAIN" and a selection drawn on the image
// refills its rectangle (fill_box). Frames read once stay in memory until their file is changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/matrix.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/image/overlays.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// GainFrameFiles: the four files, kept for the whole run of the program (not in the settings).
enum GainFrame { kBias1 = 0, kBias2 = 1, kFlat1 = 2, kFlat2 = 3 };
struct GainFrameFiles {
  std::array<std::string, 4> paths;  // BIAS1, BIAS2, FF1, FF2
};

// The result of one calculation over N pixels.
struct GainResult {
  std::int64_t pixels = 0;
  double mean_bias1 = 0, mean_bias2 = 0, mean_flat1 = 0, mean_flat2 = 0;
  double std_bias = 0;    // standard deviation of BIAS1 - BIAS2 (N - 1 in the denominator)
  double std_flat = 0;    // of FF1 - FF2
  bool defined = false;   // false when the two variances are equal: gain and RON have no value
  double gain = 0;        // (meanFlat1 + meanFlat2 - meanBias1 - meanBias2) / (stdDev(FLAT)^2 - stdDev(BIAS)^2)
  double ron = 0;         // gain * stdDev(BIAS) / sqrt(2)
};

// ComputeGain - the sums and differences of FINDGAIN1 over columns x1..x2 and rows y1..y2 (inside the frames,
// which all have the same sizes), then the means, deviations, gain and RON.
GainResult ComputeGain(const Matrix<float>& bias1, const Matrix<float>& bias2, const Matrix<float>& flat1,
                       const Matrix<float>& flat2, int x1, int x2, int y1, int y2);

// The table line (without line end): RON, gain ("#######.000", 11), N ("########", 8), meanBias1, meanBias2,
// meanFlat1, meanFlat2, stdDev(BIAS), stdDev(FLAT) ("#######.000", 11), each right-aligned and followed by a
// blank: 105 characters when no field overflows. Without a defined gain RON and gain read "n/a".
std::string GainLine(const GainResult& r);

inline constexpr const char* kGainHeading =
    "       RON         gain   pixels   meanBias1   meanBias2   meanFlat1   meanFlat2 stdDev(BIAS) stdDev(FLAT)";

// What the gain form asks of the workbench.
struct GainFinderHooks {
  std::function<void()> process_events;
  std::function<std::string()> default_folder;  // [Misc] DefaultPath; empty: the dialog's own start
};

class GainFinderForm {
 public:
  // `image`: the loaded image (its sizes and read flags); `files`: the program's GainFrameFiles.
  GainFinderForm(const LoadedImage& image, GainFrameFiles& files, FitsModule& fits, platform::Dialogs& dialogs,
                 GainFinderHooks hooks = {});

  std::array<std::string, 4> corner_texts{"1", "10", "1", "10"};  // Text1..Text4: X1, X2, Y1, Y2
  std::array<std::string, 4> labels;                              // LabelBIAS1, LabelBIAS2, LabelFF1, LabelFF2
  std::string table;                                              // Text5
  bool buttons_enabled = true;                                    // "Calculate" and "Close"

  // Load: the rectangle from the box, the labels of chosen files, no frame in memory, the heading.
  void load(const GainBox& box);
  // FillGainBoxFromSelection: the rectangle boxes from `box`, and the labels of the chosen files.
  void fill_box(const GainBox& box);
  // Click of label `frame`: the open-file dialog; a new path makes that frame be read again.
  void choose_file(int frame);
  // "Calculate": checks, reads the frames not in memory, appends the line. Returns true when a line was added.
  bool calculate();
  // "Close": the frames are released.
  void close();

  bool frame_read(int frame) const { return read_[static_cast<std::size_t>(frame)]; }
  static const std::array<std::string, 4>& DefaultLabels();

 private:
  void release(int frame);

  const LoadedImage& image_;
  GainFrameFiles& files_;
  FitsModule& fits_;
  platform::Dialogs& dialogs_;
  GainFinderHooks hooks_;
  FitsImageReader reader_;
  std::array<Matrix<float>, 4> frames_;
  std::array<bool, 4> read_{false, false, false, false};
};

}  // namespace telk::imagebench

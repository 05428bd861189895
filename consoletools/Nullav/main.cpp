// Nullav: combines bias frames into one zero image. Every run of N consecutive images of the list gives a
// per-pixel median; the medians of all runs are averaged.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <string>
#include <sys/time.h>
#include <vector>

#include "common/number_text.hpp"
#include "consoletools/toolkit/image_tools.hpp"

namespace ct = telk::consoletools;

namespace {

const std::vector<std::string> kUsage = {
    std::string(79, '*'),
    "NULLAV * Program creates a combined image using a median filter",
    std::string(79, '*'),
    "Usage: NULLAV @imageslist|*.fits N [OutputFileName] [DOS]",
    "",
    "where: @imageslist - file with names of files to be processed (leading @ is",
    "       mandatory), or a wild card (e.g., *.fits) can be used",
    "       N  - number of images in a group (must be an odd number (3-99) less than",
    "           the total number of images in the list(folder)",
    "       OutputFileName - (optional parameter. MUST BE THE LAST PARAMETER!",
    std::string(49, ' ') + "By default is Zero.fits",
    "       DOS - optional parameter. Should be used if images are stored",
    "           in DOS convention",
    "",
    "Program creates a combined image Zero.fits as a result of the following steps:",
    "   1. Program creates a set of median filtered temporary images  from a group",
    "   of N images;",
    "   2. Program averages temporary images to the new image <Zero.fits>.",
    "",
    "Example 1:",
    "   NULLAV @bias01012000 3",
    "Example 2:",
    "   NULLAV *.fits 3 DOS   ",
    "   NULLAV *.fits 5 superbias.fits",
};

std::string image_line(const std::string& name, const ct::ImageKeys& k) {
  return std::string(ct::trim_right(name)) + " " + ct::int_field(k.header_length, 6) + " " +
         ct::int_field(k.bitpix, 3) + " " + ct::int_field(k.naxis1, 5) + " " + ct::int_field(k.naxis2, 5) + " " +
         ct::fixed_field(k.bscale, 5, 1) + " " + ct::fixed_field(k.bzero, 8, 1);
}

// "yyyymmdd", "hhmmss.sss" and "+hhmm" of the local clock, for the history card.
std::string clock_stamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  localtime_r(&tv.tv_sec, &local);
  char date[16], time[16], zone[32];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  std::snprintf(time, sizeof time, "%02d%02d%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(tv.tv_usec / 1000));
  long offset_min = local.tm_gmtoff / 60;
  std::snprintf(zone, sizeof zone, "%c%02ld%02ld", offset_min < 0 ? '-' : '+', std::labs(offset_min) / 60,
                std::labs(offset_min) % 60);
  return std::string("TELK-HISTORY NULLAVMIX: DATE ") + date + " TIME:" + time + " TZONE:" + zone;
}

struct Run {
  std::string file_argument;
  int n = 0;
  std::string output = "Zero.fits";
  ct::ByteOrder order = ct::ByteOrder::Big;
};

// Processes the group whose names are list[first .. first+n-1]; adds its median image to `sum`.
bool add_group_median(const std::vector<std::string>& list, size_t first, int n, const ct::ImageKeys& frame,
                      ct::ByteOrder order, std::vector<float>& sum, std::vector<std::vector<float>>& cube) {
  std::vector<ct::ImageKeys> keys(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const std::string& name = list[first + static_cast<size_t>(j)];
    keys[static_cast<size_t>(j)] = ct::get_fits_info(name, true, std::cout);
    if (keys[static_cast<size_t>(j)].status == -1) return false;
    std::cout << image_line(name, keys[static_cast<size_t>(j)]) << '\n';
  }
  std::cout << '\n';
  for (int j = 0; j < n; ++j) {
    const std::string& name = list[first + static_cast<size_t>(j)];
    // Every image must have the size of the sum image (the first image of the list), also with N = 1.
    if (keys[static_cast<size_t>(j)].naxis1 != frame.naxis1) {
      std::cout << "ERROR: Check NAXIS1 " << ct::trim_right(name) << '\n';
      return false;
    }
    if (keys[static_cast<size_t>(j)].naxis2 != frame.naxis2) {
      std::cout << "ERROR: Check NAXIS2 " << ct::trim_right(name) << '\n';
      return false;
    }
  }
  for (int j = 0; j < n; ++j)
    if (!ct::read_data_unit(list[first + static_cast<size_t>(j)], keys[static_cast<size_t>(j)], order,
                            cube[static_cast<size_t>(j)], nullptr, std::cout))
      return false;
  const size_t pixels = sum.size();
  std::vector<float> values(static_cast<size_t>(n));
  const size_t middle = static_cast<size_t>(n / 2);
  for (size_t p = 0; p < pixels; ++p) {
    for (int j = 0; j < n; ++j) values[static_cast<size_t>(j)] = cube[static_cast<size_t>(j)][p];
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    sum[p] += values[middle];
  }
  return true;
}

// Returns -1 on failure of the combining, 0 when done, 1 when stopped by a count rule (no "ERROR!").
int combine(const Run& run) {
  ct::FileArgument files = ct::list_of_files(run.file_argument);
  if (files.list_missing) {
    std::cout << " >> Cannot read the list file " << run.file_argument.substr(1) << '\n';
    return -1;
  }
  if (files.is_pattern) {
    std::cout << ' ' << files.names.size() << " files found" << '\n';
    if (files.names.empty()) return 1;
  }
  const auto& list = files.names;
  const int c = static_cast<int>(list.size());
  if (c < 3) {
    std::cout << "Number of images is < 3" << '\n';
    return 1;
  }
  if (c < run.n) {
    std::cout << "Number of images in group is > than the total number of images" << '\n';
    return 1;
  }
  ct::ImageKeys frame = ct::get_fits_info(list[0], true, std::cout);
  if (frame.status == -1) return -1;
  const size_t pixels = static_cast<size_t>(std::max(frame.naxis1, 0)) * static_cast<size_t>(std::max(frame.naxis2, 0));
  std::vector<float> sum(pixels, 0.0f);
  std::vector<std::vector<float>> cube(static_cast<size_t>(run.n));
  const int groups = c - run.n + 1;
  for (int g = 0; g < groups; ++g)
    if (!add_group_median(list, static_cast<size_t>(g), run.n, frame, run.order, sum, cube)) return -1;

  const float divisor = static_cast<float>(groups);
  double total = 0.0;
  for (float& v : sum) {
    v /= divisor;
    total += v;
  }
  const double mean = pixels ? total / static_cast<double>(pixels) : 0.0;
  double squares = 0.0;
  for (float v : sum) squares += (v - mean) * (v - mean);
  const double stdev = pixels > 1 ? std::sqrt(squares / static_cast<double>(pixels - 1)) : 0.0;

  std::string bytes;
  auto add = [&](const std::string& text) { bytes += ct::card(text); };
  add("SIMPLE  =                    T / simple fits format");
  add("BITPIX  =                  -32 /");
  add("NAXIS   =                    2 / 2-dimensional image");
  add("NAXIS1  =                 " + ct::int_field(frame.naxis1, 4) + " / number of pixels/order");
  add("NAXIS2  =                 " + ct::int_field(frame.naxis2, 4) + " / number orders");
  add("BZERO   =                 0.00 / real = tape*bscale + bzero");
  add("BSCALE  =             1.000000 / real = tape*bscale + bzero");
  add(clock_stamp());
  add("TELK-HISTORY IMAGES IN TOTAL  : " + ct::int_field(c, 4));
  add("TELK-HISTORY NUMBER OF GROUPS : " + ct::int_field(groups, 4));
  add("TELK-HISTORY IMAGES IN GROUP  : " + ct::int_field(run.n, 4));
  add("TELK-HISTORY  MEAN : " + ct::fixed_field(mean, 12, 3));
  add("TELK-HISTORY STDEV : " + ct::fixed_field(stdev, 12, 3));
  add("END");
  bytes.resize(ct::kBlockBytes, ' ');
  ct::append_floats(bytes, sum, run.order);
  // Standard FITS ends with a whole block; little-endian output keeps the plain layout its readers expect.
  if (run.order == ct::ByteOrder::Big) ct::pad_to_block(bytes);
  if (!ct::write_whole_file(run.output, bytes, std::cout)) return -1;
  std::cout << " Mean  = " << ct::free_number(mean) << '\n';
  std::cout << " StDev = " << ct::free_number(stdev) << '\n';
  return 0;
}

bool is_one_or_two_digits(const std::string& s) {
  return (s.size() == 1 || s.size() == 2) && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    ct::print_usage(kUsage, true, std::cout);
    return 1;
  }
  Run run;
  run.file_argument = std::string(ct::trim_right(args[0]));
  std::string second(ct::trim_right(args[1]));
  if (second.size() >= 3) {
    std::cout << "Wrong sequence of parameters" << '\n';
    return 1;
  }
  if (!is_one_or_two_digits(second)) {
    std::cout << " Wrong N" << '\n';
    return 1;
  }
  run.n = std::stoi(second);
  if (run.n % 2 == 0) {
    std::cout << " N must be an odd number. Changed to N+1 " << '\n';
    run.n += 1;
  }
  std::cout << " Group size: " << run.n << '\n';
  std::string output;
  if (args.size() == 3 || args.size() == 4) {
    for (size_t i = 2; i < args.size(); ++i) {
      std::string word(ct::trim_right(args[i]));
      if (word.size() == 3)
        run.order = word == "DOS" ? ct::ByteOrder::Little : ct::ByteOrder::Big;
      else
        output = word;
    }
  }
  if (!output.empty()) run.output = output;
  std::cout << "  Output file:" << run.output << '\n';
  int status = combine(run);
  if (status == -1) {
    std::cout << "ERROR!" << '\n';
    return 1;
  }
  return status == 0 ? 0 : 1;
}

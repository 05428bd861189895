// Nullav: combines bias frames into one zero image. Every run of N consecutive images of the list gives a
// per-pixel median; the medians of all runs are averaged.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/parallel.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "numlib/vector_clones.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

namespace {

const std::vector<std::string> kUsage = {
    std::string(79, '*'),
    "NULLAV * Program creates a combined image using a median filter",
    std::string(79, '*'),
    "Usage: Nullav @imageslist|*.fits N [OutputFileName] [DOS]",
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
    "   Nullav @bias01012000 3",
    "Example 2:",
    "   Nullav *.fits 3 DOS   ",
    "   Nullav *.fits 5 superbias.fits",
};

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
  std::vector<std::string> file_run;  // the file argument, or the names the shell expanded it into
  int n = 0;
  std::string output = "Zero.fits";
  ct::ByteOrder order = ct::ByteOrder::Big;
};

// Comparators (i, j) of Batcher's odd-even merge sort for n values, in order: after them the values are in
// ascending order.
template <class Visit>
constexpr void for_each_comparator(int n, Visit visit) {
  for (int p = 1; p < n; p <<= 1)
    for (int k = p; k >= 1; k >>= 1)
      for (int j = k % p; j <= n - 1 - k; j += 2 * k)
        for (int i = 0; i <= std::min(k - 1, n - j - k - 1); ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) visit(i + j, i + j + k);
}

// Small groups take the median from this network at compile time: the comparators become straight-line
// min/max code over a few vectors of pixels held in registers.
constexpr int kNetworkLimit = 16;
constexpr int kMaxComparators = 80;  // Batcher's network for 16 values has 63
struct Network {
  std::array<std::pair<int, int>, kMaxComparators> comparators{};
  int size = 0;
};
constexpr Network sorting_network(int n) {
  Network net;
  for_each_comparator(n, [&net](int i, int j) { net.comparators[static_cast<size_t>(net.size++)] = {i, j}; });
  return net;
}

// Larger groups run the comparators of the same network that the middle value depends on (a selection network:
// a comparator none of whose outputs reaches the middle, directly or through later comparators, is left out).
std::vector<std::pair<int, int>> median_network(int n) {
  std::vector<std::pair<int, int>> all;
  for_each_comparator(n, [&all](int i, int j) { all.emplace_back(i, j); });
  std::vector<bool> needed(static_cast<size_t>(n), false);
  needed[static_cast<size_t>(n / 2)] = true;
  std::vector<std::pair<int, int>> kept;
  for (auto c = all.rbegin(); c != all.rend(); ++c) {
    if (!needed[static_cast<size_t>(c->first)] && !needed[static_cast<size_t>(c->second)]) continue;
    needed[static_cast<size_t>(c->first)] = needed[static_cast<size_t>(c->second)] = true;
    kept.push_back(*c);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

// Pixels the network sorts at once: one lane of each of the group's values.
constexpr size_t kLanes = 8;
using Lanes = float[kLanes];

// One comparator over all lanes. NaN (a pixel without data) sorts above every number, so it neither spreads nor
// takes a number's place.
[[gnu::always_inline]] inline void compare_exchange(Lanes& x, Lanes& y) {
  for (size_t q = 0; q < kLanes; ++q) {
    const bool swap = y[q] < x[q] || x[q] != x[q];
    const float lo = swap ? y[q] : x[q];
    const float hi = swap ? x[q] : y[q];
    x[q] = lo;
    y[q] = hi;
  }
}

template <int N, size_t... C>
[[gnu::always_inline]] inline void run_network(Lanes (&v)[N], std::index_sequence<C...>) {
  [[maybe_unused]] static constexpr Network net = sorting_network(N);
  (compare_exchange(v[net.comparators[C].first], v[net.comparators[C].second]), ...);
}

// sum[p] += median of images[0..N-1][p] for p < count (N odd or even, at most kNetworkLimit).
template <int N>
[[gnu::always_inline]] inline void add_network_median(const float* const* images, size_t count, float* sum) {
  constexpr auto comparators = std::make_index_sequence<static_cast<size_t>(sorting_network(N).size)>();
  for (size_t start = 0; start < count; start += kLanes) {
    const size_t lanes = std::min(kLanes, count - start);
    Lanes v[N];
    if (lanes == kLanes) {
      for (int j = 0; j < N; ++j)
        for (size_t q = 0; q < kLanes; ++q) v[j][q] = images[j][start + q];
    } else {
      for (int j = 0; j < N; ++j)
        for (size_t q = 0; q < kLanes; ++q) v[j][q] = q < lanes ? images[j][start + q] : 0.0f;
    }
    run_network<N>(v, comparators);
    for (size_t q = 0; q < lanes; ++q) sum[start + q] += v[N / 2][q];
  }
}

TELK_VECTOR_CLONES void add_median_by_network(const float* const* images, int n, size_t count, float* sum) {
  switch (n) {
    case 1: add_network_median<1>(images, count, sum); break;
    case 2: add_network_median<2>(images, count, sum); break;
    case 3: add_network_median<3>(images, count, sum); break;
    case 4: add_network_median<4>(images, count, sum); break;
    case 5: add_network_median<5>(images, count, sum); break;
    case 6: add_network_median<6>(images, count, sum); break;
    case 7: add_network_median<7>(images, count, sum); break;
    case 8: add_network_median<8>(images, count, sum); break;
    case 9: add_network_median<9>(images, count, sum); break;
    case 10: add_network_median<10>(images, count, sum); break;
    case 11: add_network_median<11>(images, count, sum); break;
    case 12: add_network_median<12>(images, count, sum); break;
    case 13: add_network_median<13>(images, count, sum); break;
    case 14: add_network_median<14>(images, count, sum); break;
    case 15: add_network_median<15>(images, count, sum); break;
    case 16: add_network_median<16>(images, count, sum); break;
    default: break;
  }
}

// sum[p] += median of images[0..n-1][p] for p < count, by the comparators of median_network(n) over blocks of
// kLanes pixels held in `block` (n x kLanes values).
TELK_VECTOR_CLONES void add_median_by_selection(const float* const* images, int n,
                                                const std::vector<std::pair<int, int>>& network, size_t count,
                                                float* sum, std::vector<float>& block) {
  block.resize(static_cast<size_t>(n) * kLanes);
  Lanes* v = reinterpret_cast<Lanes*>(block.data());
  const Lanes& middle = v[n / 2];
  for (size_t start = 0; start < count; start += kLanes) {
    const size_t lanes = std::min(kLanes, count - start);
    if (lanes == kLanes) {
      for (int j = 0; j < n; ++j)
        for (size_t q = 0; q < kLanes; ++q) v[j][q] = images[j][start + q];
    } else {
      for (int j = 0; j < n; ++j)
        for (size_t q = 0; q < kLanes; ++q) v[j][q] = q < lanes ? images[j][start + q] : 0.0f;
    }
    for (const auto& [a, b] : network) compare_exchange(v[a], v[b]);
    for (size_t q = 0; q < lanes; ++q) sum[start + q] += middle[q];
  }
}

// Adds to sum[0 .. count-1], pixel by pixel, the median of the n arrays `images` (element n / 2 of the values in
// ascending order, NaN above every number). Small groups run a whole sorting network compiled for their size,
// larger ones the selection network `network` (median_network(n)); neither has a branch per value.
void add_median(const float* const* images, int n, const std::vector<std::pair<int, int>>& network, size_t count,
                float* sum, std::vector<float>& block) {
  if (n <= kNetworkLimit)
    add_median_by_network(images, n, count, sum);
  else
    add_median_by_selection(images, n, network, count, sum, block);
}

// Reads and checks the headers group by group, as the groups come, printing each group's image lines; every
// image's data unit is checked the first time a group holds it. False after the error line of a failure.
bool check_groups(const std::vector<std::string>& list, int n, const ct::ImageKeys& frame,
                  std::vector<ct::ImageKeys>& keys) {
  const size_t groups = list.size() - static_cast<size_t>(n) + 1;
  keys.resize(list.size());
  for (size_t g = 0; g < groups; ++g) {
    for (int j = 0; j < n; ++j) {
      const size_t i = g + static_cast<size_t>(j);
      keys[i] = ct::get_fits_info(list[i], true, std::cerr);
      if (keys[i].status == -1) return false;
      std::cout << ct::image_line(list[i], keys[i], 3, 5) << '\n';
    }
    std::cout << '\n';
    for (int j = 0; j < n; ++j) {
      const size_t i = g + static_cast<size_t>(j);
      // A primary unit without an image (random groups, a header only, data in extensions) is named for what it is;
      // such a header has no first side (the header is read again only then, not for every frame of every group).
      if (const std::string problem = keys[i].naxis1 > 0 ? std::string() : ct::primary_unit_problem(list[i]);
          !problem.empty()) {
        std::cerr << " >> " << ct::trim_right(list[i]) << ' ' << problem << '\n';
        return false;
      }
      // Every image must have the size of the sum image (the first image of the list), also with N = 1.
      if (keys[i].naxis1 != frame.naxis1) {
        std::cerr << "ERROR: Check NAXIS1 " << ct::trim_right(list[i]) << '\n';
        return false;
      }
      if (keys[i].naxis2 != frame.naxis2) {
        std::cerr << "ERROR: Check NAXIS2 " << ct::trim_right(list[i]) << '\n';
        return false;
      }
      // The zero image has two axes: of a frame with planes beyond the first, all but one would be dropped.
      if (keys[i].planes != 1) {
        std::cerr << " >> " << ct::trim_right(list[i]) << " has axes beyond the second" << '\n';
        return false;
      }
    }
    for (int j = g == 0 ? 0 : n - 1; j < n; ++j)
      if (!ct::check_data_unit(list[g + static_cast<size_t>(j)], keys[g + static_cast<size_t>(j)], std::cerr))
        return false;
  }
  return true;
}

// An open file of the list, closed when dropped.
struct OpenFile {
  int fd = -1;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Sets `sum` to the average of the medians of all groups. The frames are read in bands of rows, each file opened
// once and each image's band read once, so that memory holds one band of every image per thread (a few tens of
// megabytes in all) instead of whole frames. The bands are shared out among the machine's cores (no more threads
// than bands); each band's rows of `sum` belong to the one thread that combines and divides it, so the result
// does not depend on the number of threads.
bool average_all_medians(const std::vector<std::string>& list, int n, const std::vector<ct::ImageKeys>& keys,
                         ct::ByteOrder order, ct::FloatImage& sum) {
  const size_t c = list.size();
  const std::int64_t width = std::max(keys[0].naxis1, 1);
  const std::int64_t height = std::max(keys[0].naxis2, 0);
  if (height == 0) return true;
  // Every file stays open for the run: a long list may need more descriptors than the soft limit grants.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < c + 64) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(c + 64));
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<OpenFile> files(c);
  for (size_t i = 0; i < c; ++i) {
    files[i].fd = ::open(list[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (files[i].fd < 0) {
      std::cout << " >> Cannot read " << list[i] << '\n';
      return false;
    }
  }
  const std::vector<std::pair<int, int>> network = n > kNetworkLimit ? median_network(n) : std::vector<std::pair<int, int>>();
  const float divisor = static_cast<float>(c - static_cast<size_t>(n) + 1);
  constexpr std::int64_t kBandBytes = 32 << 20;
  constexpr std::int64_t kMinBands = 8;  // per thread, so that a slow core does not hold up the others
  const std::int64_t cores = static_cast<std::int64_t>(telk::core_count());
  const std::int64_t frame_row_bytes = static_cast<std::int64_t>(c) * width * 4;
  std::int64_t band_rows = std::clamp<std::int64_t>(kBandBytes / (cores * frame_row_bytes), 1, height);
  band_rows = std::min(band_rows, std::max<std::int64_t>(height / (cores * kMinBands), 1));
  const std::int64_t bands = (height + band_rows - 1) / band_rows;
  const std::int64_t threads = std::min(cores, bands);

  std::atomic<std::int64_t> next_band{0};
  std::atomic<bool> failed{false};
  std::mutex report;
  size_t failed_index = c;
  auto worker = [&] {
    ct::FloatImage frames(c * static_cast<size_t>(band_rows * width));
    std::vector<const float*> images(c);
    std::vector<float> block;
    for (size_t i = 0; i < c; ++i) images[i] = frames.data() + i * static_cast<size_t>(band_rows * width);
    for (std::int64_t band = next_band++; band < bands && !failed; band = next_band++) {
      const std::int64_t row = band * band_rows;
      const std::int64_t rows = std::min(band_rows, height - row);
      for (size_t i = 0; i < c; ++i)
        if (!ct::read_data_rows(files[i].fd, keys[i], order, row, rows,
                                frames.data() + i * static_cast<size_t>(band_rows * width))) {
          // The first file of the list that cannot be read is the one named, whichever thread met it.
          std::lock_guard<std::mutex> lock(report);
          if (i < failed_index) failed_index = i;
          failed = true;
          return;
        }
      const size_t count = static_cast<size_t>(rows * width);
      float* out = sum.data() + static_cast<size_t>(row * width);
      for (size_t g = 0; g + static_cast<size_t>(n) <= c; ++g) add_median(images.data() + g, n, network, count, out, block);
      for (size_t p = 0; p < count; ++p) out[p] /= divisor;
    }
  };
  telk::run_on_threads(static_cast<size_t>(threads), worker);
  if (failed) {
    std::cerr << " >> Cannot read " << list[failed_index] << '\n';
    return false;
  }
  return true;
}

// Returns -1 on failure of the combining, 0 when done, 1 when stopped by a count rule (no "ERROR!").
int combine(const Run& run) {
  ct::FileArgument files = ct::files_of_run(run.file_run);
  if (files.list_missing) {
    std::cerr << " >> Cannot read the list file " << run.file_run.front().substr(1) << '\n';
    return -1;
  }
  if (files.is_pattern) {
    (files.names.empty() ? std::cerr : std::cout) << ' ' << files.names.size() << " files found" << '\n';
    if (files.names.empty()) return 1;
  }
  const auto& list = files.names;
  const int c = static_cast<int>(list.size());
  if (c < 3) {
    std::cerr << "Number of images is < 3" << '\n';
    return 1;
  }
  if (c < run.n) {
    std::cerr << "Number of images in group is > than the total number of images" << '\n';
    return 1;
  }
  ct::ImageKeys frame = ct::get_fits_info(list[0], true, std::cerr);
  if (frame.status == -1) return -1;
  const int groups = c - run.n + 1;
  std::vector<ct::ImageKeys> keys;
  if (!check_groups(list, run.n, frame, keys)) return -1;
  // Only sizes that the checked files back (both positive, every data unit present) decide the sum image.
  const size_t pixels = static_cast<size_t>(frame.naxis1) * static_cast<size_t>(frame.naxis2);
  ct::FloatImage sum;
  sum.assign(pixels, 0.0f);
  if (!average_all_medians(list, run.n, keys, run.order, sum)) return -1;

  // Mean and standard deviation of the pixels that hold data: a pixel without data (NaN in every frame of a
  // group) would make both NaN for the whole image.
  double total = 0.0;
  size_t counted = 0;
  for (float v : sum)
    if (std::isfinite(v)) {
      total += v;
      ++counted;
    }
  if (counted == 0) {
    std::cerr << " >> No pixel of the combined image holds data" << '\n';
    return -1;
  }
  const double mean = total / static_cast<double>(counted);
  double squares = 0.0;
  for (float v : sum)
    if (std::isfinite(v)) squares += (v - mean) * (v - mean);
  const double stdev = counted > 1 ? std::sqrt(squares / static_cast<double>(counted - 1)) : 0.0;

  std::string bytes;
  auto add = [&](const std::string& text) { bytes += ct::card(text); };
  add("SIMPLE  =                    T / simple fits format");
  add("BITPIX  =                  -32 /");
  add("NAXIS   =                    2 / 2-dimensional image");
  // The sides end in column 30; one wider than four digits takes the blanks before it, never asterisks.
  add("NAXIS1  = " + ct::int_field(frame.naxis1, 20) + " / number of pixels/order");
  add("NAXIS2  = " + ct::int_field(frame.naxis2, 20) + " / number orders");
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
  // The output may be an existing spectrum: its pair is held from before the output is looked at to the rename
  // (another program that holds it makes this run refuse, naming the file, and is never written over).
  const telk::PairRewrite held(run.output);
  if (!held) {
    std::cerr << " >> " << held.problem() << '\n';
    return -1;
  }
  // The data go out in pieces behind the header, through a temporary file renamed over the output at the end.
  if (!ct::may_write(run.output, std::cerr)) return -1;
  telk::AtomicFileWriter file;
  telk::Result written = file.open(run.output);
  if (written) written = file.write(bytes);
  constexpr size_t kPiece = 1 << 18;
  std::string piece;
  for (size_t start = 0; written && start < sum.size(); start += kPiece) {
    piece.clear();
    ct::append_floats(piece, sum.data() + start, std::min(kPiece, sum.size() - start), run.order);
    written = file.write(piece);
  }
  // Standard FITS ends with a whole block; little-endian output keeps the plain layout its readers expect.
  const size_t data_bytes = 4 * sum.size();
  if (written && run.order == ct::ByteOrder::Big && data_bytes % ct::kBlockBytes != 0)
    written = file.write(std::string(ct::kBlockBytes - data_bytes % ct::kBlockBytes, '\0'));
  std::filesystem::path kept_fds;
  if (written) written = telk::commit_output(held, file, telk::ReplacedFds::kept_aside, &kept_fds);
  if (!written) {
    std::cerr << ct::write_failure_line(written) << '\n';
    return -1;
  }
  // The FDS file of a spectrum replaced by the zero image is that spectrum's, not the image's.
  if (!kept_fds.empty())
    std::cout << " The FDS file of the replaced spectrum is kept as " << kept_fds.string() << '\n';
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
  if (telk::platform::asks_for_help(args)) {
    ct::print_usage(kUsage, false, std::cout);
    return 0;
  }
  // An unquoted pattern arrives as the names the shell found: they stand in the place of the file argument.
  const telk::platform::WordRun file_run = ct::names_forward(args, 0);
  Run run;
  run.file_run = telk::platform::run_words(args, file_run);
  args = telk::platform::fold_run(args, file_run);
  if (args.size() < 2) {
    ct::print_usage(kUsage, true, std::cout);
    return 1;
  }
  if (run.file_run.size() == 1) run.file_run.front() = std::string(ct::trim_right(args[0]));
  std::string second(ct::trim_right(args[1]));
  if (second.size() >= 3) {
    std::cerr << "Wrong sequence of parameters" << '\n';
    return 1;
  }
  if (!is_one_or_two_digits(second)) {
    std::cerr << " Wrong N" << '\n';
    return 1;
  }
  run.n = std::stoi(second);
  if (run.n % 2 == 0) {
    std::cerr << " N must be an odd number. Changed to N+1 " << '\n';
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
    std::cerr << "ERROR!" << '\n';
    return 1;
  }
  return status == 0 ? 0 : 1;
}

#include "specbench/velocity/chunk_run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <span>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/parallel.hpp"
#include "numlib/include/fits_io.h"
#include "numlib/include/telk95.h"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/backend/view_helpers.hpp"
#include "specbench/files/wavelength_scale.hpp"
#include "specbench/velocity/chunk_outputs.hpp"

namespace telk::specbench {

namespace {

double rounded_to_6_decimals(double x) { return text::round_to_decimals_half_even(x, 6); }

// Largest spectrum the run reads: a float and an integer per pixel.
constexpr int64_t kMaxExposurePixels = int64_t{1} << 27;

// One exposure as read: flux and wavelengths, NAXIS1 pixels by NAXIS2 orders.
struct Exposure {
  std::string path;
  int32_t pixels = 0;
  int16_t orders = 0;
  Matrix<float> flux;
  Matrix<int32_t> wave;
  // The pixels of each order (from 1) that hold data: an aperture shorter than the image (IRAF's nw) has none past
  // its length, and its flux there is NaN.
  std::vector<DataPixelRange> data;
};

Result read_exposure(const GroupFileRow& row, Exposure& e) {
  const GroupHeaderSummary& s = row.summary;
  e.path = row.path;
  if (s.naxis1 < 2 || s.naxis2 < 1 || s.naxis2 > std::numeric_limits<int16_t>::max() || s.header_length < 0 ||
      int64_t{s.naxis1} * s.naxis2 > kMaxExposurePixels)
    return Result::failure(row.path + ": not a spectrum of orders the run can read (NAXIS1 " +
                           std::to_string(s.naxis1) + ", NAXIS2 " + std::to_string(s.naxis2) + ")");
  std::error_code ec;
  const auto size = std::filesystem::file_size(row.path, ec);
  const uint64_t need = static_cast<uint64_t>(s.header_length) + 4ull * s.naxis1 * s.naxis2;
  if (ec || size < need) return Result::failure(row.path + ": the file is shorter than its header says");
  e.pixels = s.naxis1;
  e.orders = static_cast<int16_t>(s.naxis2);
  // Both arrays are read over whole.
  e.flux.resize_for_overwrite(static_cast<size_t>(e.pixels), static_cast<size_t>(e.orders));
  e.wave.resize_for_overwrite(static_cast<size_t>(e.pixels), static_cast<size_t>(e.orders));
  const int32_t h = s.header_length;
  const double bscale = s.bscale, bzero = s.bzero;
  // The typed reader keeps no state of the process (the library's entry point keeps one failure record), so the
  // exposures of several pairs are read at once.
  const telk95::IoResult io = telk95::fits_body_io(
      row.path, h, std::span<float>(e.flux.data(), static_cast<size_t>(e.pixels) * static_cast<size_t>(e.orders)),
      bscale, bzero, telk95::DataMode::ReadScaled);
  if (!io) return Result::failure(io.message);
  // The header is read and its scale cards taken once for all orders.
  const FitsScaleCards cards = ReadFitsScaleCards(fits::read_header(row.path));
  e.data.assign(static_cast<size_t>(e.orders) + 1, DataPixelRange{});
  for (int16_t k = 1; k <= e.orders; ++k) {
    int16_t function_order = 0;
    std::span<int32_t> line(e.wave.line(static_cast<size_t>(k)), static_cast<size_t>(e.pixels));
    const DataPixelRange data = DataPixels(FitsOrderWavelengths(line, cards, e.pixels, k, 0, function_order), e.pixels);
    e.data[static_cast<size_t>(k)] = data;
    BlankNoData(std::span<float>(e.flux.line(static_cast<size_t>(k)), static_cast<size_t>(e.pixels)), data);
    if (data.count() < 2)
      return Result::failure(row.path + ": order " + std::to_string(k) + " holds fewer than two pixels of data");
    for (int32_t p = data.first; p < data.last; ++p)
      if (line[static_cast<size_t>(p)] <= line[static_cast<size_t>(p - 1)])
        return Result::failure(row.path + ": the wavelengths of order " + std::to_string(k) +
                               " do not increase along the pixels");
  }
  return Result::success();
}

// RemoveSpikesFromArray over the whole order, repeated until a pass replaces as many pixels as the one before
// (the first compared with 0), at most 21 passes.
void clean_order(Exposure& e, int16_t order, bool emission, bool absorption) {
  if (!emission && !absorption) return;
  int32_t previous = 0;
  for (int pass = 0; pass < 21; ++pass) {
    int32_t removed = 0;
    const DataPixelRange& data = e.data[static_cast<size_t>(order)];
    if (!RemoveSpikesFromArray(e.flux, order, data.first, data.last, 5.0, removed, emission, absorption)) return;
    if (removed == previous) return;
    previous = removed;
  }
}

void normalize_chunk(Exposure& e, int16_t order, int32_t first, int32_t last, ChunkNormalization how) {
  if (how == ChunkNormalization::Polyline) {
    int32_t segment = 300, line_width = 20;
    (void)NormalizeArrayByPolyLine(e.flux, order, segment, line_width, 7, first, last);
  } else if (how == ChunkNormalization::Mean) {
    NormalizeArrayRowToMean(std::span<float>(e.flux.line(static_cast<size_t>(order)), static_cast<size_t>(e.pixels)),
                            first, last);
  }
}

// A prepared chunk: 1-based wavelengths [A] and fluxes (element 0 unused).
struct ChunkSpectrum {
  std::vector<double> wavelength{0.0}, flux{0.0};
  int32_t count() const { return static_cast<int32_t>(wavelength.size()) - 1; }
};

ChunkSpectrum cut_chunk(const Exposure& e, int16_t order, int32_t first, int32_t last) {
  ChunkSpectrum c;
  const size_t count = last >= first ? static_cast<size_t>(last - first) + 2 : 1;
  c.wavelength.reserve(count);
  c.flux.reserve(count);
  for (int32_t p = first; p <= last; ++p) {
    c.wavelength.push_back(e.wave(static_cast<size_t>(p), static_cast<size_t>(order)) / 10000.0);
    c.flux.push_back(e.flux(static_cast<size_t>(p), static_cast<size_t>(order)));
  }
  return c;
}

std::string bad_chunk(const std::string& path, int32_t j, double l1, double l2) {
  return path + " Bad chunck No." + std::to_string(j) + " " + text::general_text(l1) + " - " + text::general_text(l2);
}

// Everything a measurement of one exposure needs beside its file.
struct ExposureJob {
  const std::vector<double>* l1;
  const std::vector<double>* l2;
  const std::vector<ChunkSpectrum>* templates;
  bool thar = false;
  const ChunkPreparation* prep = nullptr;
  std::string stem;
  std::filesystem::path ccf_folder;  // empty: no CCF tables
};

// Columns c..c+5 of the velocity table: the spectrum's weighted mean and error, the ThAr's, their difference and
// the sum of the errors (errors of a difference are added, not combined in quadrature).
void fill_velocity_columns(PairResult& pair, int c, const ChunkStatistics& spectrum, const ChunkStatistics& thar) {
  pair.table[c] = spectrum.weighted_mean;
  pair.table[c + 1] = spectrum.weighted_error;
  pair.table[c + 2] = thar.weighted_mean;
  pair.table[c + 3] = thar.weighted_error;
  pair.table[c + 4] = pair.table[c] - pair.table[c + 2];
  pair.table[c + 5] = pair.table[c + 1] + pair.table[c + 3];
}

std::string time_left_text(double elapsed_s, int32_t done, int32_t total) {
  const int64_t s = static_cast<int64_t>(elapsed_s);
  const int64_t all = done > 0 ? text::round_half_even(static_cast<double>(s) * total / done) : 0;
  const int64_t left = std::max<int64_t>(0, all - s);
  const int64_t h = left / 3600, m = (left - 3600 * h) / 60, sec = left - 3600 * h - 60 * m;
  auto two = [](int64_t v) { return text::format_pattern(static_cast<double>(v), "00"); };
  return "Time left: " + two(h) + ":" + two(m) + ":" + two(sec);
}

}  // namespace

std::string ChunkFileStem(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

ChunkMaskStatus ReadChunkMaskFile(const std::filesystem::path& path, ChunkMask& mask) {
  mask = ChunkMask{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return ChunkMaskStatus::Unreadable;
  std::string line;
  auto strip = [](std::string& s) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
  };
  if (!std::getline(in, line)) return ChunkMaskStatus::WrongFirstLine;
  strip(line);
  if (line != kChunkMaskFirstLine) return ChunkMaskStatus::WrongFirstLine;
  while (std::getline(in, line)) {
    strip(line);
    const std::string_view t = text::trim_blanks(line);
    if (t.empty()) break;
    const text::LeadingNumber a = text::parse_leading_number(t);
    std::string_view rest = t.substr(std::min(t.size(), text::leading_number_length(t)));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',' || rest.front() == '\t')) rest.remove_prefix(1);
    mask.lambda1.push_back(a.value);
    mask.lambda2.push_back(text::parse_leading_number(rest).value);
  }
  return ChunkMaskStatus::Read;
}

int16_t GetOrderNumber2(double& lam1, double& lam2, const Matrix<int32_t>& wave, int32_t xs, int16_t kol_por,
                        int32_t& first, int32_t& last, std::span<const DataPixelRange> data) {
  first = 0;
  last = 0;
  int16_t best = 0;
  int32_t best_overlap = 0, best_f = 0, best_e = 0;
  const auto range = [&](int16_t i) {
    return static_cast<size_t>(i) < data.size() ? data[static_cast<size_t>(i)] : DataPixelRange{1, xs};
  };
  for (int16_t i = 1; i <= kol_por; ++i) {
    const DataPixelRange held = range(i);
    if (held.count() < 1) continue;
    const double wf = wave(static_cast<size_t>(held.first), static_cast<size_t>(i)) / 10000.0;
    const double wl = wave(static_cast<size_t>(held.last), static_cast<size_t>(i)) / 10000.0;
    if (lam1 >= wl || wf >= lam2) continue;
    const double f = std::max(wf, lam1), e = std::min(wl, lam2);
    const int32_t overlap = static_cast<int32_t>(text::round_half_even((e - f) * 10000.0));
    if (overlap > best_overlap) {
      best_overlap = overlap;
      best = i;
      best_f = static_cast<int32_t>(text::round_half_even(f * 10000.0));
      best_e = static_cast<int32_t>(text::round_half_even(e * 10000.0));
    }
  }
  if (best == 0) return 0;
  const DataPixelRange held = range(best);
  first = std::clamp(FindPixelOfWavelengthInArray(xs, wave, best, best_f), held.first, held.last);
  last = std::clamp(FindPixelOfWavelengthInArray(xs, wave, best, best_e), held.first, held.last);
  lam1 = wave(static_cast<size_t>(first), static_cast<size_t>(best)) / 10000.0;
  lam2 = wave(static_cast<size_t>(last), static_cast<size_t>(best)) / 10000.0;
  return best;
}

void SigmaClip(double n_sigma, const std::vector<double>& values, int32_t& measured, int16_t& iterations,
               double& stdev, std::vector<uint8_t>& good) {
  if (measured <= 1) {
    stdev = 0;
    return;
  }
  if (good.size() < static_cast<size_t>(measured) + 1) good.resize(static_cast<size_t>(measured) + 1, 0);
  const int32_t total = measured;
  for (int32_t k = 1; k <= total; ++k) good[static_cast<size_t>(k)] = 1;
  iterations = 1;
  int32_t n = total;
  for (;;) {
    double sum = 0;
    for (int32_t k = 1; k <= total; ++k)
      if (good[static_cast<size_t>(k)]) sum += values[static_cast<size_t>(k)];
    const double mean = rounded_to_6_decimals(sum / n);
    double ss = 0;
    for (int32_t k = 1; k <= total; ++k)
      if (good[static_cast<size_t>(k)]) ss += (values[static_cast<size_t>(k)] - mean) * (values[static_cast<size_t>(k)] - mean);
    const double var = rounded_to_6_decimals(ss / (n - 1));
    stdev = rounded_to_6_decimals(std::sqrt(var));
    if (var == 0) break;
    int32_t kept = 0;
    for (int32_t k = 1; k <= total; ++k) {
      if (!good[static_cast<size_t>(k)]) continue;
      if (n_sigma * stdev > std::fabs(values[static_cast<size_t>(k)] - mean))
        ++kept;
      else
        good[static_cast<size_t>(k)] = 0;
    }
    if (kept < 2) {
      stdev = 0;
      n = kept;
      break;
    }
    if (kept < n) {
      ++iterations;
      n = kept;
      continue;
    }
    n = kept;
    break;
  }
  measured = n;
}

double ChunkStatistics::simple_error() const { return count > 0 ? sd / std::sqrt(static_cast<double>(count)) : 0.0; }

ChunkStatistics ComputeChunkStatistics(const std::vector<double>& x, const std::vector<double>& e) {
  ChunkStatistics s;
  const size_t n = x.size();
  s.count = static_cast<int32_t>(n);
  if (n == 0) return s;
  double sum = 0;
  for (double v : x) sum += v;
  s.mean = rounded_to_6_decimals(sum / static_cast<double>(n));
  double ss = 0;
  for (double v : x) ss += (v - s.mean) * (v - s.mean);
  s.sd = n > 1 ? rounded_to_6_decimals(std::sqrt(ss / static_cast<double>(n - 1))) : 0.0;
  double emin = 1e300;
  for (double v : e) emin = std::min(emin, v);
  std::vector<double> w(n);
  double sw = 0, swx = 0;
  for (size_t i = 0; i < n; ++i) {
    w[i] = e[i] == 0 ? 1.0 : (emin / e[i]) * (emin / e[i]);
    sw += w[i];
    swx += w[i] * x[i];
  }
  s.weighted_mean = rounded_to_6_decimals(swx / sw);
  double sr = 0;
  for (size_t i = 0; i < n; ++i) sr += w[i] * (x[i] - s.weighted_mean) * (x[i] - s.weighted_mean);
  s.weighted_error = n > 1 ? rounded_to_6_decimals(std::sqrt(sr / static_cast<double>(n - 1)) / std::sqrt(sw)) : 0.0;
  return s;
}

ChunkRun::ChunkRun(ChunkRunInput input) : in_(std::move(input)) {}

std::filesystem::path ChunkRun::results_folder() const {
  const int32_t k = in_.reference_pair;
  if (k < 1 || 2 * k > static_cast<int32_t>(in_.files.size())) return {};
  const std::filesystem::path ref = in_.files[static_cast<size_t>(2 * k - 2)].path;
  return ref.parent_path() / ("rez_vs_" + ChunkFileStem(ref));
}

void CleanExposure(ExposureResult& r, double n_sigma) {
  std::vector<int32_t> valid;
  for (size_t j = 0; j < r.chunks.size(); ++j)
    if (r.chunks[j].valid) valid.push_back(static_cast<int32_t>(j + 1));
  const int32_t n = static_cast<int32_t>(valid.size());
  std::vector<double> shift(static_cast<size_t>(n) + 1), err(shift.size()), inv(shift.size());
  for (int32_t i = 1; i <= n; ++i) {
    const ChunkShift& c = r.chunks[static_cast<size_t>(valid[static_cast<size_t>(i - 1)] - 1)];
    shift[static_cast<size_t>(i)] = c.shift_kms;
    err[static_cast<size_t>(i)] = c.error_kms;
    inv[static_cast<size_t>(i)] = 1.0 / c.error_kms;
  }
  std::vector<uint8_t> g1(shift.size(), 0), g2(shift.size(), 0), g3(shift.size(), 0);
  int32_t m1 = n, m2 = n, m3 = n;
  int16_t it1 = 0, it2 = 0, it3 = 0;
  double sd1 = 0, sd2 = 0, sd3 = 0;
  SigmaClip(n_sigma, shift, m1, it1, sd1, g1);
  SigmaClip(n_sigma, err, m2, it2, sd2, g2);
  SigmaClip(n_sigma, inv, m3, it3, sd3, g3);
  r.clip_stdev = sd1;
  r.clip_iterations = it1;
  std::vector<double> xs, es;
  r.clean_chunks.clear();
  for (int32_t i = 1; i <= n; ++i) {
    if (!(g1[static_cast<size_t>(i)] && g2[static_cast<size_t>(i)] && g3[static_cast<size_t>(i)])) continue;
    r.clean_chunks.push_back(valid[static_cast<size_t>(i - 1)]);
    xs.push_back(shift[static_cast<size_t>(i)]);
    es.push_back(err[static_cast<size_t>(i)]);
  }
  r.clean = ComputeChunkStatistics(xs, es);
}

void ExposureRawStatistics(ExposureResult& r) {
  std::vector<double> xs, es;
  for (const ChunkShift& c : r.chunks)
    if (c.valid) {
      xs.push_back(c.shift_kms);
      es.push_back(c.error_kms);
    }
  r.raw = ComputeChunkStatistics(xs, es);
}

namespace {

// The folders of a run: the results folder, its "CCF" folder when the CCF tables are written, its "Chunks" and
// "Chunks-ThAr" folders when the chunks are plotted. The run's files are fsync'ed one by one and these folders
// once, when the run ends, whichever way.
struct RunFolders {
  std::filesystem::path results, ccf, chunks, thar_chunks;
  std::vector<std::filesystem::path> synced;
  RunFolders() = default;
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;
  ~RunFolders() {
    for (const std::filesystem::path& f : synced) sync_folder(f);
  }
};

Result make_run_folders(const std::filesystem::path& results, const ChunkRunSettings& set, RunFolders& folders) {
  std::error_code ec;
  std::filesystem::create_directories(results, ec);
  if (ec) return Result::failure("cannot create " + results.string() + ": " + ec.message());
  folders.results = results;
  if (set.write_ccf_tab) {
    folders.ccf = results / "CCF";
    std::filesystem::create_directories(folders.ccf, ec);
    if (ec) return Result::failure("cannot create " + folders.ccf.string() + ": " + ec.message());
  }
  if (set.plot_chunks) {
    folders.chunks = results / "Chunks";
    folders.thar_chunks = results / "Chunks-ThAr";
    for (const auto& folder : {folders.chunks, folders.thar_chunks}) {
      std::filesystem::create_directories(folder, ec);
      if (ec) return Result::failure("cannot create " + folder.string() + ": " + ec.message());
    }
  }
  folders.synced = {folders.results};
  if (!folders.ccf.empty()) folders.synced.push_back(folders.ccf);
  if (set.plot_chunks) folders.synced.insert(folders.synced.end(), {folders.chunks, folders.thar_chunks});
  return Result::success();
}

// The chunk plot stores live only during the run, whichever way it ends.
struct ChunkStores {
  ChunkPlotStore sp, th, sp_ccf, th_ccf;
  ~ChunkStores() {
    for (ChunkPlotStore* s : {&sp, &th, &sp_ccf, &th_ccf}) s->remove();
  }
};

bool is_stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Reads the two exposures of the reference pair at once (the second is read in vain when the first fails, as
// nothing is written meanwhile).
Result read_reference_pair(const GroupFileRow& spectrum_row, const GroupFileRow& thar_row, Exposure& spectrum,
                           Exposure& thar, int32_t threads) {
  Result spectrum_read, thar_read;
  for_each_in_parallel(
      2,
      [&](size_t i) {
        if (i == 0)
          spectrum_read = read_exposure(spectrum_row, spectrum);
        else
          thar_read = read_exposure(thar_row, thar);
      },
      static_cast<size_t>(threads));
  if (!spectrum_read) return spectrum_read;
  return thar_read;
}

// One chunk of a template exposure.
struct TemplateChunk {
  double l1 = 0, l2 = 0;  // the chunk's ends as the mask gives them
  int32_t first = 0, last = 0;
  int16_t order = 0;      // 0: no order holds the chunk
  bool ready = false;     // prepared (false after a stop)
  ChunkSpectrum cut;
};

// The chunks at the mask's ends in mask order, up to and including the first that lies in no order of `e`;
// `usable` counts those before it.
std::vector<TemplateChunk> locate_template_chunks(const Exposure& e, const std::vector<double>& l1s,
                                                  const std::vector<double>& l2s, int32_t& usable) {
  std::vector<TemplateChunk> chunks;
  usable = 0;
  for (size_t j = 0; j < l1s.size(); ++j) {
    double l1 = l1s[j], l2 = l2s[j];
    TemplateChunk c;
    c.l1 = l1;
    c.l2 = l2;
    c.order = GetOrderNumber2(l1, l2, e.wave, e.pixels, e.orders, c.first, c.last, e.data);
    chunks.push_back(std::move(c));
    if (chunks.back().order == 0) break;
    usable = static_cast<int32_t>(j + 1);
  }
  return chunks;
}

// The template chunks. Each chunk of the reference spectrum is cut from its order of the unchanged flux, cleaned
// and normalised; the ThAr's flux is not restored, and an order is cleaned when it differs from the previous
// chunk's. Either way a chunk touches its own order only, so the orders are prepared at once, each on one thread
// with its chunks in mask order, and give the chunks of a run in mask order.
void prepare_template_chunks(Exposure& ref, std::vector<TemplateChunk>& sp_chunks, int32_t sp_usable,
                             Exposure& ref_thar, std::vector<TemplateChunk>& th_chunks, int32_t th_usable,
                             const ChunkRunSettings& set, int32_t threads, const std::atomic<bool>* stop) {
  // One task per order of each exposure, in the order of their first chunk.
  struct OrderTask {
    bool thar;
    int16_t order;
  };
  std::vector<OrderTask> tasks;
  auto add_tasks = [&](const std::vector<TemplateChunk>& chunks, int32_t usable, int16_t orders, bool thar) {
    std::vector<uint8_t> seen(static_cast<size_t>(orders) + 1, 0);
    for (int32_t j = 0; j < usable; ++j) {
      const int16_t order = chunks[static_cast<size_t>(j)].order;
      if (seen[static_cast<size_t>(order)]) continue;
      seen[static_cast<size_t>(order)] = 1;
      tasks.push_back({thar, order});
    }
  };
  add_tasks(sp_chunks, sp_usable, ref.orders, false);
  add_tasks(th_chunks, th_usable, ref_thar.orders, true);
  const Matrix<float> ref_copy = ref.flux;
  const size_t row = static_cast<size_t>(ref.pixels);
  for_each_in_parallel(
      tasks.size(),
      [&](size_t t) {
        const int16_t order = tasks[t].order;
        if (!tasks[t].thar) {
          for (int32_t j = 0; j < sp_usable && !is_stopped(stop); ++j) {
            TemplateChunk& c = sp_chunks[static_cast<size_t>(j)];
            if (c.order != order) continue;
            const float* from = ref_copy.line(static_cast<size_t>(order));
            std::copy(from, from + row, ref.flux.line(static_cast<size_t>(order)));
            clean_order(ref, order, set.reference.spectrum_emission, set.reference.spectrum_absorption);
            normalize_chunk(ref, order, c.first, c.last, set.reference.normalization);
            c.cut = cut_chunk(ref, order, c.first, c.last);
            c.ready = true;
          }
          return;
        }
        for (int32_t j = 0; j < th_usable && !is_stopped(stop); ++j) {
          TemplateChunk& c = th_chunks[static_cast<size_t>(j)];
          if (c.order != order) continue;
          if (j == 0 || th_chunks[static_cast<size_t>(j - 1)].order != order)
            clean_order(ref_thar, order, set.reference.thar_emission, set.reference.thar_absorption);
          c.cut = cut_chunk(ref_thar, order, c.first, c.last);
          c.ready = true;
        }
      },
      static_cast<size_t>(threads));
}

// The progress of a run and its stop, as every step reports and tests them.
struct RunProgress {
  ChunkProgress p;
  const std::function<void(const ChunkProgress&)>& progress;
  const std::atomic<bool>* stop;
  void report() const {
    if (progress) progress(p);
  }
  bool stopped() const { return is_stopped(stop); }
};

// The `count` prepared chunks of one template exposure in mask order, moved into `templates` (and their orders
// into `orders` when given): the first chunk outside every order ends the run with its message (and `suffix`),
// as does a stop; each chunk goes to the plot store `store` when there is one; the progress follows under
// `caption`.
Result take_template_chunks(std::vector<TemplateChunk>& chunks, int32_t count, const std::string& path,
                            const char* suffix, const char* caption, ChunkPlotStore* store, RunProgress& run,
                            std::vector<ChunkSpectrum>& templates, std::vector<int16_t>* orders) {
  run.p.caption = caption;
  run.p.chunk_max = count;
  for (int32_t j = 1; j <= count; ++j) {
    TemplateChunk& c = chunks[static_cast<size_t>(j - 1)];
    if (c.order == 0) return Result::failure(bad_chunk(path, j, c.l1, c.l2) + suffix);
    if (!c.ready) return Result::failure("Stopped");
    if (orders) orders->push_back(c.order);
    templates.push_back(std::move(c.cut));
    if (store)
      if (Result r = store->put_chunk(j, templates.back().wavelength, templates.back().flux); !r) return r;
    run.p.chunk = j;
    run.p.chunk_label = " Chunk: " + std::to_string(j);
    run.report();
    if (run.stopped()) return Result::failure("Stopped");
  }
  return Result::success();
}

// What is written for a pair besides its result: a record of a chunk plot store.
struct StoreRecord {
  bool thar = false, ccf = false;
  int32_t entry = 0;
  std::vector<double> wavelength, flux;
  CcfResult result;  // Lag, Ccf, FittedCurve, Velocity and VelocityError only
};

// A measured pair as its measuring left it: its result or failure and what it writes, kept until its turn.
struct PairOutput {
  PairResult pair;
  Result status;
  // The CCF tables, written and fsync'ed by the worker, put in place when the pair's turn comes (or removed).
  std::vector<std::unique_ptr<AtomicFileWriter>> files;
  std::vector<StoreRecord> records;
};

// What the chunks of every measured pair are measured with: the settings, the chunks of both exposures and their
// templates, the label of the reference spectrum and the folder of the CCF tables (empty: none written).
struct MeasureContext {
  const ChunkRunSettings& set;
  const ChunkMask& mask;
  const std::vector<double>& thar_l1;
  const std::vector<double>& thar_l2;
  const std::vector<ChunkSpectrum>& templates;
  const std::vector<ChunkSpectrum>& thar_templates;
  const std::string& ref_label_path;
  const std::filesystem::path& ccf_folder;
};

// Measures the chunks of one exposure of pair `m` (its spectrum, or its ThAr when `thar`) in mask order into
// `result`, with the chunk plots and CCF tables it writes kept in `out`; `chunk_done(file name, chunk)` follows
// every chunk and `stop_now()` may end the exposure ("Stopped"). Failure: the pair's message.
template <class ChunkDone, class StopNow>
Result measure_exposure(const MeasureContext& c, int32_t m, bool thar, const GroupFileRow& row, ExposureResult& result,
                        PairOutput& out, const ChunkDone& chunk_done, const StopNow& stop_now) {
  Exposure e;
  if (Result r = read_exposure(row, e); !r) return r;
  const Matrix<float> copy = thar ? Matrix<float>() : e.flux;  // the ThAr's chunks are not cleaned in place
  const std::vector<double>& l1s = thar ? c.thar_l1 : c.mask.lambda1;
  const std::vector<double>& l2s = thar ? c.thar_l2 : c.mask.lambda2;
  const std::vector<ChunkSpectrum>& tpl = thar ? c.thar_templates : c.templates;
  const std::string stem = ChunkFileStem(row.path);
  const std::string file_name = std::filesystem::path(row.path).filename().string();
  const int32_t count = static_cast<int32_t>(l1s.size());
  // Every chunk of the spectrum is cleaned and normalised from the flux as read: the order the last chunk cleaned
  // (the only row cleaning and normalising change) is put back first.
  int16_t changed = 0;
  for (int32_t j = 1; j <= count; ++j) {
    if (!thar && changed > 0) {
      const float* from = copy.line(static_cast<size_t>(changed));
      std::copy(from, from + e.pixels, e.flux.line(static_cast<size_t>(changed)));
      changed = 0;
    }
    double l1 = l1s[static_cast<size_t>(j - 1)], l2 = l2s[static_cast<size_t>(j - 1)];
    int32_t first = 0, last = 0;
    const int16_t order = GetOrderNumber2(l1, l2, e.wave, e.pixels, e.orders, first, last, e.data);
    if (order == 0) return Result::failure(bad_chunk(e.path, j, l1, l2));
    if (!thar) changed = order;
    ChunkShift cs;
    cs.location = {order, first, last, l1, l2};
    if (thar) {
      clean_order(e, order, c.set.measured.thar_emission, c.set.measured.thar_absorption);
    } else {
      clean_order(e, order, c.set.measured.spectrum_emission, c.set.measured.spectrum_absorption);
      normalize_chunk(e, order, first, last, c.set.measured.normalization);
    }
    // The template cut to the chunk.
    const ChunkSpectrum& t = tpl[static_cast<size_t>(j - 1)];
    std::vector<double> tx{0.0}, tf{0.0};
    for (int32_t i = 1; i <= t.count(); ++i) {
      if (t.wavelength[static_cast<size_t>(i)] < l1) continue;
      if (t.wavelength[static_cast<size_t>(i)] > l2) break;
      tx.push_back(t.wavelength[static_cast<size_t>(i)]);
      tf.push_back(t.flux[static_cast<size_t>(i)]);
    }
    if (tx.size() < 4) return Result::failure("Data do not match!");
    const ChunkSpectrum x = cut_chunk(e, order, first, last);
    if (c.set.plot_chunks) out.records.push_back({thar, false, m * count + j, x.wavelength, x.flux, {}});
    const int16_t mode =
        thar ? 2 : (c.set.measured.normalization == ChunkNormalization::None ? int16_t{3} : int16_t{1});
    const std::string label = c.ref_label_path + " : " + std::to_string(order) + "(" + std::to_string(first) +
                              ":" + std::to_string(last) + ")";
    CcfResult ccf;
    if (CrossCorrelateSpectra(ccf, e.path, x.wavelength, 0.0, x.flux, label, tx, 0.0, tf, l1, l2, mode)) {
      RefineCcfPeak(ccf, false);
      cs.valid = ccf.FitValid && std::isfinite(ccf.Velocity) && std::isfinite(ccf.VelocityError) &&
                 ccf.VelocityError > 0;
      cs.shift_kms = ccf.Velocity;
      cs.error_kms = ccf.VelocityError;
      if (c.set.plot_chunks) {
        StoreRecord rec;
        rec.thar = thar;
        rec.ccf = true;
        rec.entry = (m - 1) * count + j;
        rec.result.PointCount = ccf.PointCount;
        rec.result.Lag = ccf.Lag;
        rec.result.Ccf = ccf.Ccf;
        rec.result.FittedCurve = ccf.FittedCurve;
        rec.result.Velocity = ccf.Velocity;
        rec.result.VelocityError = ccf.VelocityError;
        out.records.push_back(std::move(rec));
      }
      if (!c.ccf_folder.empty()) {
        auto table = std::make_unique<AtomicFileWriter>();
        if (table->open(c.ccf_folder / ChunkCcfTableName(stem, j, l1, l2)) &&
            table->write(ChunkCcfTableText(file_name, ccf)))
          (void)table->prepare();  // a failure is kept and given by commit()
        out.files.push_back(std::move(table));
      }
    }
    if (!cs.valid) cs.shift_kms = cs.error_kms = 0;
    result.chunks.push_back(cs);
    chunk_done(file_name, j);
    if (stop_now()) return Result::failure("Stopped");
  }
  return Result::success();
}

// Measures pair `m` (its spectrum in `sp_row`, its ThAr in `th_row`): both exposures chunk by chunk, then the raw
// statistics and the raw velocity columns. When `shown` (the pairs are measured on the run's own thread) the run's
// progress follows every chunk; the run's stop and `abandon` end the pair at its next chunk. The failure is kept
// in the output's status, with what the pair wrote until then.
PairOutput measure_pair(const MeasureContext& c, int32_t m, const GroupFileRow& sp_row, const GroupFileRow& th_row,
                        RunProgress& run, bool shown, const std::atomic<bool>& abandon) {
  PairOutput out;
  PairResult& pair = out.pair;
  pair.spectrum_path = sp_row.path;
  pair.thar_path = th_row.path;
  pair.stem = ChunkFileStem(sp_row.path);
  pair.object = std::string(text::trim_blanks(sp_row.summary.object));
  pair.exptime_s = sp_row.summary.exptime;
  pair.hjd = sp_row.summary.hjd_obs;
  pair.helio_kms = sp_row.summary.helio_correction;
  auto chunk_done = [&](const std::string& file_name, int32_t j) {
    if (!shown) return;
    run.p.caption = file_name;
    run.p.chunk = j;
    run.p.chunk_label = " Chunk: " + std::to_string(j);
    run.report();
  };
  auto stop_now = [&] { return run.stopped() || abandon; };
  if (Result r = measure_exposure(c, m, false, sp_row, pair.spectrum, out, chunk_done, stop_now); !r) {
    out.status = std::move(r);
    return out;
  }
  if (Result r = measure_exposure(c, m, true, th_row, pair.thar, out, chunk_done, stop_now); !r) {
    out.status = std::move(r);
    return out;
  }
  ExposureRawStatistics(pair.spectrum);
  ExposureRawStatistics(pair.thar);
  fill_velocity_columns(pair, 1, pair.spectrum.raw, pair.thar.raw);
  pair.table[15] = pair.hjd - 2450000.0;
  pair.table[16] = pair.helio_kms;
  return out;
}

// Writes what a measured pair wrote, in the order it wrote it: its chunk plots and CCF curves into the stores,
// then its CCF tables put in place. Then its failure, if it failed.
Result write_pair_output(const PairOutput& o, ChunkStores& stores) {
  for (const StoreRecord& rec : o.records) {
    ChunkPlotStore& store = rec.ccf ? (rec.thar ? stores.th_ccf : stores.sp_ccf) : (rec.thar ? stores.th : stores.sp);
    Result r = rec.ccf ? store.put_ccf(rec.entry, rec.result) : store.put_chunk(rec.entry, rec.wavelength, rec.flux);
    if (!r) return r;
  }
  for (const std::unique_ptr<AtomicFileWriter>& table : o.files)
    if (Result r = table->commit(FolderSync::by_caller); !r) return r;
  return o.status;
}

// Shows that the pair ending at file `last_file` of `file_count` is taken, with the time left after `elapsed_s`
// seconds of measuring; a stop then ends the run ("Stopped").
Result report_pair_taken(RunProgress& run, int32_t last_file, int32_t file_count, double elapsed_s) {
  run.p.caption = "Calculation...";
  run.p.file = last_file;
  run.p.time_left = time_left_text(elapsed_s, last_file, file_count);
  run.report();
  if (run.stopped()) return Result::failure("Stopped");
  return Result::success();
}

// Runs measure(m, abandon) for m = 1..count and hands each output to merge(m, output) on this thread in the order
// of m, so that pairs measured on several threads give the tables, files, stores and first failure of a one-thread
// run. On this thread each pair is merged as soon as it is measured; otherwise `threads` workers take the pairs in
// order and a failure or a stop ends them at their next chunk (what they measured after it is never merged).
template <class Output, class Measure, class Merge>
Result measure_in_order(int32_t count, bool on_this_thread, int32_t threads, const Measure& measure,
                        const Merge& merge) {
  if (on_this_thread) {
    const std::atomic<bool> never{false};
    for (int32_t m = 1; m <= count; ++m) {
      Output o = measure(m, never);
      if (Result r = merge(m, o); !r) return r;
    }
    return Result::success();
  }
  std::vector<std::optional<Output>> done(static_cast<size_t>(count) + 1);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<int32_t> next{1};
  std::atomic<bool> abandon{false};
  struct Workers {
    std::atomic<bool>& abandon;
    std::vector<std::thread> threads;
    ~Workers() {
      abandon = true;
      for (std::thread& t : threads) t.join();
    }
  } workers{abandon, {}};
  for (int32_t t = 0; t < threads; ++t)
    workers.threads.emplace_back([&] {
      for (int32_t m = next++; m <= count && !abandon; m = next++) {
        Output o = measure(m, abandon);
        std::lock_guard<std::mutex> lock(mutex);
        done[static_cast<size_t>(m)] = std::move(o);
        ready.notify_all();
      }
    });
  for (int32_t m = 1; m <= count; ++m) {
    std::optional<Output> o;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return done[static_cast<size_t>(m)].has_value(); });
      o = std::move(done[static_cast<size_t>(m)]);
    }
    if (Result r = merge(m, *o); !r) return r;
  }
  return Result::success();
}

}  // namespace

Result ChunkRun::run(const std::function<void(const ChunkProgress&)>& progress, const std::atomic<bool>* stop) {
  pairs_.clear();
  reference_orders_.clear();
  has_means_ = false;
  const int32_t file_count = static_cast<int32_t>(in_.files.size());
  const int32_t pair_total = file_count / 2;
  const int32_t k = in_.reference_pair;
  if (k < 1 || k > pair_total) return Result::failure("Template Sp or ThAr not available");
  const int32_t chunk_count = in_.spectra_mask.count();
  if (chunk_count == 0) return Result::failure("No Mask File found");
  const ChunkRunSettings& set = in_.settings;
  RunProgress run{{}, progress, stop};
  ChunkProgress& p = run.p;

  RunFolders folders;
  if (Result r = make_run_folders(results_folder(), set, folders); !r) return r;
  const std::filesystem::path& ccf_folder = folders.ccf;
  const std::filesystem::path& chunk_folder = folders.chunks;
  const std::filesystem::path& thar_chunk_folder = folders.thar_chunks;
  ChunkStores stores;

  // Threads for the whole run: those asked for, else one per core of the process.
  const int32_t run_threads =
      in_.threads > 0 ? in_.threads : static_cast<int32_t>(std::min<size_t>(core_count(), 4096));
  const GroupFileRow& ref_row = in_.files[static_cast<size_t>(2 * k - 2)];
  const GroupFileRow& ref_thar_row = in_.files[static_cast<size_t>(2 * k - 1)];
  Exposure ref, ref_thar;
  if (Result r = read_reference_pair(ref_row, ref_thar_row, ref, ref_thar, run_threads); !r) return r;

  // ThAr chunks: the ThAr mask, else one chunk per order of the reference ThAr.
  thar_l1_ = in_.thar_mask.lambda1;
  thar_l2_ = in_.thar_mask.lambda2;
  if (in_.thar_mask.count() == 0) {
    thar_l1_.clear();
    thar_l2_.clear();
    for (int16_t o = 1; o <= ref_thar.orders; ++o) {
      const DataPixelRange& data = ref_thar.data[static_cast<size_t>(o)];
      thar_l1_.push_back(ref_thar.wave(static_cast<size_t>(data.first), static_cast<size_t>(o)) / 10000.0);
      thar_l2_.push_back(ref_thar.wave(static_cast<size_t>(data.last), static_cast<size_t>(o)) / 10000.0);
    }
  }
  const int32_t thar_count = static_cast<int32_t>(thar_l1_.size());
  if (set.plot_chunks) {
    if (Result r = stores.sp.create(chunk_folder / "Sp.dummy", chunk_count * pair_total); !r) return r;
    if (Result r = stores.th.create(thar_chunk_folder / "Th.dummy", thar_count * pair_total); !r) return r;
  }

  // The template chunks, prepared at once, then taken in mask order.
  int32_t sp_usable = 0, th_usable = 0;  // chunks before the first that lies in no order
  std::vector<TemplateChunk> sp_chunks =
      locate_template_chunks(ref, in_.spectra_mask.lambda1, in_.spectra_mask.lambda2, sp_usable);
  std::vector<TemplateChunk> th_chunks;
  if (sp_usable == chunk_count) th_chunks = locate_template_chunks(ref_thar, thar_l1_, thar_l2_, th_usable);
  prepare_template_chunks(ref, sp_chunks, sp_usable, ref_thar, th_chunks, th_usable, set, run_threads, stop);
  std::vector<ChunkSpectrum> templates, thar_templates;
  if (Result r = take_template_chunks(sp_chunks, chunk_count, ref.path, "", "Processing the Template Spectrum...",
                                      set.plot_chunks ? &stores.sp : nullptr, run, templates, &reference_orders_);
      !r)
    return r;
  if (Result r = take_template_chunks(th_chunks, thar_count, ref_thar.path, "\r\n",
                                      "Processing the Template ThAr Spectrum...",
                                      set.plot_chunks ? &stores.th : nullptr, run, thar_templates, nullptr);
      !r)
    return r;

  // The measured pairs in file order.
  const auto started = std::chrono::steady_clock::now();
  p.caption = "Calculation...";
  p.chunk_max = std::max(chunk_count, thar_count);
  p.file_max = file_count;
  const std::string ref_label_path = ref.path;
  if (set.plot_chunks) {
    if (Result r = stores.sp_ccf.create(chunk_folder / "SpCCF.dummy", chunk_count * (pair_total - 1)); !r) return r;
    if (Result r = stores.th_ccf.create(thar_chunk_folder / "ThCCF.dummy", thar_count * (pair_total - 1)); !r)
      return r;
  }
  // The measured pairs: each is measured on its own (read, cleaned, correlated chunk by chunk in mask order) and
  // what it writes is kept in order and written when the pair's turn comes in file order, so that pairs measured
  // on several threads give the tables, files, stores and first failure of a one-thread run.
  std::vector<int32_t> measured_files;  // file position of each measured pair's spectrum
  for (int32_t f = 1; f <= file_count - 1; f += 2)
    if (f != 2 * k - 1) measured_files.push_back(f);
  const int32_t measured_count = static_cast<int32_t>(measured_files.size());
  const bool one_thread = in_.threads == 1 || measured_count <= 1;
  const MeasureContext context{set, in_.spectra_mask, thar_l1_, thar_l2_, templates, thar_templates, ref_label_path,
                               ccf_folder};
  auto measure = [&](int32_t m, const std::atomic<bool>& abandon) {
    const int32_t f = measured_files[static_cast<size_t>(m - 1)];
    return measure_pair(context, m, in_.files[static_cast<size_t>(f - 1)], in_.files[static_cast<size_t>(f)], run,
                        one_thread, abandon);
  };
  auto merge = [&](int32_t m, PairOutput& o) -> Result {
    if (Result r = write_pair_output(o, stores); !r) return r;
    pairs_.push_back(std::move(o.pair));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report_pair_taken(run, measured_files[static_cast<size_t>(m - 1)] + 1, file_count, elapsed);
  };
  if (Result r = measure_in_order<PairOutput>(measured_count, one_thread, std::min(measured_count, run_threads),
                                              measure, merge);
      !r)
    return r;

  // The chunk pictures, drawn from the stores one chunk at a time.
  if (set.plot_chunks) {
    p.caption = "Final steps...";
    p.chunk_label.clear();
    auto step = [&](int32_t j) {
      p.chunk = j;
      run.report();
    };
    p.chunk_max = chunk_count;
    if (Result r = WriteChunkPictures(chunk_folder, stores.sp, stores.sp_ccf, chunk_count, pair_total, step, run_threads); !r)
      return r;
    p.chunk_max = thar_count;
    if (Result r = WriteChunkPictures(thar_chunk_folder, stores.th, stores.th_ccf, thar_count, pair_total, step, run_threads); !r)
      return r;
  }

  // Clipping and the clean means (nothing when the mask has a single chunk).
  if (chunk_count == 1) return Result::success();
  for (PairResult& pair : pairs_) {
    CleanExposure(pair.spectrum, set.n_sigma);
    CleanExposure(pair.thar, set.n_sigma);
    fill_velocity_columns(pair, 7, pair.spectrum.clean, pair.thar.clean);
    pair.table[13] = pair.table[11] + pair.table[16];
    pair.table[14] = pair.table[12];
  }
  has_means_ = true;
  return WriteChunkReports(*this);
}

}  // namespace telk::specbench

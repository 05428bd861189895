/*
 * Turns the measured pairs of a chunk correlation run into report texts, scatter plots and chunk
 * pictures. The text functions only build strings from the pair results; WriteChunkReports queues
 * one task per output file, and each task builds its content and saves it. ChunkPlotStore keeps
 * spectra and correlations in an indexed binary file, from which WriteChunkPictures later draws
 * one picture per chunk with PlotChunkBand. Pairs without clean values stay in the summary table
 * but are left out of the means, the lists and the clean plots. Arrays handed to the numeric and
 * store code are 1-based, with element 0 as a filler.
 */
#include "specbench/velocity/chunk_outputs.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/parallel.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/gui_application.hpp"
#include "platform/gui/picture_file.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/lines/report_text.hpp"
#include "specbench/velocity/ccf_plots.hpp"

namespace telk::specbench {

namespace {

// Fixed five decimals, for velocities and dates; the pattern sets no width, so callers pad with ra
// where columns must line up.
std::string f5(double v) { return text::format_pattern(v, "#0.00000"); }
std::string ex(double v) { return text::format_pattern(v, "0.0000E+000"); }
std::string ra(std::string_view t, size_t w) { return text::right_align(t, w); }
const std::string kDashes44(44, '-');

// The weighted mean (errors of column 14) of column 13 over `rows`, and the simple mean of column 15.
struct NightMean {
  double hjd = 0, rv = 0, rv_error = 0;
};
// Returns false for no rows or when either mean cannot be computed. The first call may already
// have filled out.hjd by then, so callers use `out` only after true.
bool mean_of(const std::vector<const PairResult*>& rows, NightMean& out) {
  const int32_t n = static_cast<int32_t>(rows.size());
  if (n == 0) return false;
  // The leading 0.0 fills the unused element 0, so the n values stand at 1..n as
  // ComputeWeightedMean is given them.
  std::vector<double> hjd{0.0}, rv{0.0}, err{0.0};
  for (const PairResult* r : rows) {
    hjd.push_back(r->table[15]);
    rv.push_back(r->table[13]);
    err.push_back(r->table[14]);
  }
  // The same errors go into both calls and only the flag differs: dates are averaged evenly,
  // velocities by their errors. The error of the mean date lands in `e` and is dropped.
  bool simple = false, weighted = true;
  double e = 0;
  if (!ComputeWeightedMean(hjd, err, n, out.hjd, e, simple)) return false;
  return ComputeWeightedMean(rv, err, n, out.rv, out.rv_error, weighted);
}

// The two means of a statistics block, each under a line of 44 dashes, and the empty line that closes the block.
std::string means_lines(const ChunkStatistics& s) {
  std::string t = "   Simple Mean = " + ex(s.mean) + " +/- " + ex(s.simple_error()) + kReportLineEnd;
  t += kDashes44 + kReportLineEnd;
  t += " Weighted Mean = " + ex(s.weighted_mean) + " +/- " + ex(s.weighted_error) + kReportLineEnd;
  t += kDashes44 + kReportLineEnd;
  return t + kReportLineEnd;
}

// The run's files: each fsync'ed once; the run syncs its folders when it ends.
Result save_jpeg(const platform::Canvas& canvas, const std::filesystem::path& path) {
  return platform::save_canvas(canvas, path, platform::PictureFormat::Jpeg, 70, FolderSync::by_caller);
}
Result save_text(const std::filesystem::path& path, const std::string& text) {
  return write_file_atomically(path, text, FolderSync::by_caller);
}

}  // namespace

// Each column holds a value and the next one its error. Columns up to 6 are raw values that every
// pair has; from 7 on PlotScatter takes only pairs with clean values. The order here is also the
// order in which WriteChunkReports queues the plots.
const ScatterPlotKind kScatterPlots[7] = {
    {1, "RAW Spectra", "_RawSp.jpg", "RAW (Sp)"},
    {3, "RAW ThAr", "_RawThAr.jpg", "RAW(ThAr)"},
    {5, "Raw Spectra-ThAr", "_RawSp-ThAr.jpg", " RAW S-ThAr"},
    {7, "CLEAN Spectra", "_CleanSp.jpg", "CLEAN (Sp)"},
    {9, "CLEAN ThAr", "_CleanThAr.jpg", "CLEAN (ThAr)"},
    {11, "CLEAN Spectra-ThAr", "_CleanSp-ThAr.jpg", "CLEAN S-ThAr"},
    {13, "CLEAN Spectra-ThAr+Helio", "_CleanSp-ThAr+Helio.jpg", "HelioCentric"},
};

// The chunk number is padded to three digits, so chunk 7 gives "_007_" and the tables of one stem
// sort by chunk; the wavelengths have no fixed width.
std::string ChunkCcfTableName(const std::string& stem, int32_t chunk, double lambda1, double lambda2) {
  return stem + "_" + text::format_pattern(chunk, "000") + "_" + text::general_text(lambda1) + "_" +
         text::general_text(lambda2) + ".tab";
}

std::string ChunkCcfTableText(const std::string& file_name, const CcfResult& r) {
  std::string t = "# WII " + file_name + "_";
  t += r.FitValid ? f5(r.Velocity) + "+/-" + f5(r.VelocityError) : std::string("no valid fit");
  t += " Fit";
  t += kReportLineEnd;
  // Points run from 1 to PointCount, so Lag, Ccf and FittedCurve must each hold at least
  // PointCount + 1 elements. The curve is printed even when the heading says there is no valid
  // fit.
  for (int32_t i = 1; i <= r.PointCount; ++i) {
    text::PrintLine line;
    line.add_zoned(r.Lag[static_cast<size_t>(i)], text::FloatWidth::Double);
    line.add_zoned(r.Ccf[static_cast<size_t>(i)], text::FloatWidth::Double);
    line.add_zoned(r.FittedCurve[static_cast<size_t>(i)], text::FloatWidth::Double);
    t += line.text();
    t += kReportLineEnd;
  }
  return t;
}

std::string ChunkReportLine(int32_t number, const ChunkShift& c, int gap) {
  std::string t = ra(text::format_pattern(number, "#0"), 3) + " ";
  // Both branches fill the 13-column shift field, but an invalid fit prints nothing for the error,
  // so the columns after it move left on that line.
  if (c.valid)
    t += ra(f5(c.shift_kms), 13) + " " + f5(c.error_kms);
  else
    t += ra("no valid fit", 13) + " ";
  t += std::string(static_cast<size_t>(gap), ' ');
  const ChunkLocation& l = c.location;
  // The last field is the middle of the chunk: 5000 to 5010 gives 5005.000.
  t += text::format_pattern(l.order, "000") + " " + ra(std::to_string(l.first_pixel), 7) + " " +
       ra(std::to_string(l.last_pixel), 7) + " " +
       ra(text::format_pattern(l.lambda1 + (l.lambda2 - l.lambda1) * 0.5, "0.000"), 9);
  return t;
}

std::string ChunkStatisticsBlock(const ChunkStatistics& s) {
  std::string t = "N = " + std::to_string(s.count) + kReportLineEnd;
  t += std::string("... With X Only(no errors taken into account ...") + kReportLineEnd;
  t += "MeanErr of a Single meassurement = " + ex(s.sd) + kReportLineEnd;
  t += std::string("If it >> than given individual errors, it") + kReportLineEnd;
  t += std::string(" means that individual errors are too optimistic!") + kReportLineEnd + kReportLineEnd;
  return t + means_lines(s);
}

// Opens with its own heading and omits the advice on individual errors that the spectrum block
// prints; the two means come from the same helper, so a change there alters both reports.
std::string ThArStatisticsBlock(const ChunkStatistics& s) {
  std::string t = std::string("  ThAr ") + kReportLineEnd;
  t += "N = " + std::to_string(s.count) + kReportLineEnd;
  t += "MeanErr of a Single meassurement = " + ex(s.sd) + kReportLineEnd;
  return t + means_lines(s);
}

// The report has two parts split by 80 dashes: all chunks with the raw statistics, then the clean
// chunks with the clean statistics.
std::string SpectrumReportText(const PairResult& pair) {
  const ExposureResult& r = pair.spectrum;
  std::string t;
  for (size_t j = 0; j < r.chunks.size(); ++j)
    t += ChunkReportLine(static_cast<int32_t>(j + 1), r.chunks[j], 2) + kReportLineEnd;
  t += ChunkStatisticsBlock(r.raw);
  t += kReportLineEnd;
  t += std::string(80, '-') + kReportLineEnd;
  int32_t n = 0;
  // clean_chunks holds chunk numbers counted from 1, hence j - 1. The printed number is a fresh
  // count, not the chunk number: clean chunks 2 and 5 are listed as 1 and 2.
  for (int32_t j : r.clean_chunks) t += ChunkReportLine(++n, r.chunks[static_cast<size_t>(j - 1)], 1) + kReportLineEnd;
  t += ChunkStatisticsBlock(r.clean);
  return t;
}

std::string ThArReportText(const PairResult& pair) {
  const ExposureResult& r = pair.thar;
  std::string t;
  for (size_t j = 0; j < r.chunks.size(); ++j)
    t += ChunkReportLine(static_cast<int32_t>(j + 1), r.chunks[j], 1) + kReportLineEnd;
  t += ThArStatisticsBlock(r.raw);
  t += std::string(" --ThAR--") + kReportLineEnd;
  // The clean part prints only shift, error and order, without a running number or pixel range, so
  // its lines have a different layout from those of the first part.
  for (int32_t j : r.clean_chunks) {
    const ChunkShift& c = r.chunks[static_cast<size_t>(j - 1)];
    t += ra(f5(c.shift_kms), 13) + " " + f5(c.error_kms) + " " + text::format_pattern(c.location.order, "000") +
         kReportLineEnd;
  }
  t += ThArStatisticsBlock(r.clean);
  return t;
}

std::string ChunkSummaryRow(int32_t row, const PairResult& p) {
  std::string t = ra(text::format_pattern(row, "#0"), 4) + " " + f5(p.table[15]) + " " + ra(f5(p.table[16]), 10);
  // Column 12 is left out on purpose of the row layout: the titles show one error column, that of
  // column 13, after the last two velocities. Every listed column turns into "---" together when
  // the pair has no clean values.
  for (int c : {7, 8, 9, 10, 11, 13, 14}) t += " " + ra(p.clean_valid() ? f5(p.table[c]) : std::string("---"), 10);
  t += " " + ra(p.object, 12) + " " + ra(text::format_pattern(p.exptime_s, "#0"), 4) + " " + p.stem;
  return t;
}

std::string GroupSummaryText(const std::vector<PairResult>& pairs, const std::string& mask_path,
                             const std::string& thar_mask_path) {
  std::string t = "Mask=" + mask_path + kReportLineEnd + "Mask=" + thar_mask_path + kReportLineEnd +
                  kChunkSummaryTitle + kReportLineEnd;
  // Holds pointers into `pairs`, which is not changed while they are in use. Rows are numbered by
  // their place in `pairs`, so a pair left out of the mean still takes a number.
  std::vector<const PairResult*> good;
  for (size_t r = 0; r < pairs.size(); ++r) {
    t += ChunkSummaryRow(static_cast<int32_t>(r + 1), pairs[r]) + kReportLineEnd;
    if (pairs[r].clean_valid()) good.push_back(&pairs[r]);
  }
  NightMean m;
  if (mean_of(good, m))
    t += "Mean: " + f5(m.hjd) + "  " + ra(f5(m.rv), 10) + " " + ra(f5(m.rv_error), 10) + kReportLineEnd;
  else
    t += std::string("Mean: no spectrum with clean chunks") + kReportLineEnd;
  return t;
}

std::string HelioListText(const std::vector<PairResult>& pairs) {
  std::string t;
  for (const PairResult& p : pairs) {
    if (!p.clean_valid()) continue;
    t += f5(p.table[15]) + " " + ra(f5(p.table[13]), 10) + " " + ra(f5(p.table[14]), 10) + kReportLineEnd;
  }
  return t;
}

std::string NightlyMeansText(const std::vector<PairResult>& pairs) {
  std::string t = std::string("Mean_HJD       MeanRV    MeanRvErr   N") + kReportLineEnd;
  std::vector<const PairResult*> run;
  // Writes the line of the collected run and empties it. An empty run prints nothing, since
  // mean_of refuses it, so the closing call needs no test of its own.
  auto flush = [&] {
    NightMean m;
    if (mean_of(run, m))
      t += f5(m.hjd) + "  " + ra(f5(m.rv), 10) + " " + ra(f5(m.rv_error), 10) + " " +
           ra(std::to_string(run.size()), 4) + kReportLineEnd;
    run.clear();
  };
  double night = 0;
  for (const PairResult& p : pairs) {
    if (!p.clean_valid()) continue;
    const double whole = std::trunc(p.table[15]);
    // The old run must be written before the new pair is added, or that pair would count towards
    // the wrong day. With an empty run `night` has no meaning yet and is not compared.
    if (!run.empty() && whole != night) flush();
    night = whole;
    run.push_back(&p);
  }
  // The loop writes a run only when the day changes, so the last one is still waiting here.
  flush();
  return t;
}

// Draws in data units: it finds the range of the points with their error bars, widens it, sets the
// canvas scale to it and then draws box, points and axes. With no usable row the canvas is left
// cleared and 0 is returned.
double PlotScatter(platform::Canvas& target, const std::vector<PairResult>& pairs, int column,
                   const std::string& title) {
  target.set_fore_colour(platform::Rgb{0, 0, 0});
  target.reset_scale();
  target.clear();
  std::vector<const PairResult*> rows;
  for (const PairResult& p : pairs)
    if (column <= 6 || p.clean_valid()) rows.push_back(&p);
  if (rows.empty()) return 0;
  double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
  for (const PairResult* p : rows) {
    const double x = p->table[15], y = p->table[column], e = p->table[column + 1];
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymax = std::max(ymax, y + e);
    ymin = std::min(ymin, y - e);
  }
  // A nearly flat range is opened by 1 on both sides so that the scale does not collapse: a single
  // value 2 without error gives 1 to 3, and the margins below make it 0.8 to 3.2.
  if (ymax - ymin < 1e-5) {
    ymin -= 1;
    ymax += 1;
  }
  // Dates are drawn relative to the first whole day, which the label names instead. Dates 1234.6
  // to 1235.1 become 0.6 to 1.1, then 0.55 to 1.15 with the margins, and the label reads 2451234+.
  const double day_offset = std::trunc(xmin);
  xmin -= day_offset;
  xmax -= day_offset;
  double xspan = xmax - xmin;
  if (xspan == 0) xspan = 1;
  xmin -= xspan / 10;
  xmax += xspan / 10;
  xspan = xmax - xmin;
  double yspan = ymax - ymin;
  if (yspan == 0) yspan = 1;
  ymin -= yspan / 10;
  ymax += yspan / 10;
  yspan = ymax - ymin;
  // The larger y comes first, so values grow upwards. A further fifth of the span on each side
  // leaves room outside the box for tick labels and title.
  target.set_scale(xmin - 0.2 * xspan, ymax + 0.2 * yspan, xmax + 0.2 * xspan, ymin - 0.2 * yspan);
  target.box(xmin, ymin, xmax, ymax, platform::Rgb{0, 0, 0});
  const platform::Rgb blue{0, 0, 255};
  for (const PairResult* p : rows) {
    const double x = p->table[15] - day_offset, y = p->table[column], e = p->table[column + 1];
    // A zero error gets no bar, only the dot. The caps reach a fiftieth of the x span to each
    // side, so they keep their size whatever the dates are.
    if (e != 0) {
      target.line(x, y - e, x, y + e, blue);
      target.line(x - xspan / 50, y - e, x + xspan / 50, y - e, blue);
      target.line(x - xspan / 50, y + e, x + xspan / 50, y + e, blue);
    }
    target.set_fill(true, blue);
    target.circle(x, y, xspan / 80, platform::Rgb{0, 0, 0});
  }
  target.set_fill(false, platform::Rgb{255, 255, 255});
  // The time between the first and last row in list order, not between the smallest and largest
  // date; the two agree when the pairs are in date order. A difference of 0.53125 days is 12.75
  // hours and prints as 12:45:00.
  const double d = std::fabs(rows.back()->table[15] - rows.front()->table[15]);
  const double h = 24 * d;
  const double m = (h - std::trunc(h)) * 60;
  const double s = (m - std::trunc(m)) * 60;
  // Cuts off rather than rounds, so a part never shows as 60. Hours are not split into days: two
  // days read 48.
  auto two = [](double v) { return text::format_pattern(std::trunc(v), "00"); };
  const std::string label =
      "HJD, " + text::general_text(day_offset + 2450000) + "+ [days] dt= " + two(h) + ":" + two(m) + ":" + two(s);
  DrawPlotAxis(target, xmin, xmax, ymin, ymax, "X", label, title, false);
  DrawPlotAxis(target, xmin, xmax, ymin, ymax, "Y", "", "", false);
  return day_offset;
}

// Starts by dropping any earlier file of this store. The stream is opened for both reading and
// writing because records are read back through it while the store stays open.
Result ChunkPlotStore::create(const std::filesystem::path& path, int32_t entries) {
  remove();
  path_ = path;
  entries_ = std::max(entries, 0);
  file_.open(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!file_) return Result::failure("cannot create " + path.string());
  // Zero marks an entry without a record. Writing the whole table first also fixes where the
  // records begin: with 10 entries the first one starts at byte offset 40.
  const std::string table(static_cast<size_t>(entries_) * 4, '\0');
  file_.write(table.data(), static_cast<std::streamsize>(table.size()));
  if (!file_) return Result::failure("cannot write " + path.string());
  return Result::success();
}

// Appends the record and then points the table at it. Writing an entry again adds a second record
// and moves the pointer; the old bytes stay in the file unused.
Result ChunkPlotStore::put_record(int32_t entry, const std::string& bytes) {
  if (!file_.is_open() || entry < 1 || entry > entries_)
    return Result::failure(path_.string() + ": no entry " + std::to_string(entry));
  // A failed or short read leaves error flags on the shared stream, and seeks and writes would
  // then do nothing until they are cleared.
  file_.clear();
  file_.seekp(0, std::ios::end);
  const int64_t at = static_cast<int64_t>(file_.tellp());
  file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string position;
  // Stored as offset + 1 so that it can never be mistaken for the empty mark: a record at offset
  // 40 is entered as 41. The data go first, so the table is not pointed at a record before its
  // bytes are written.
  append_le_int32(position, static_cast<int32_t>(at + 1));
  file_.seekp(static_cast<std::streamoff>(entry - 1) * 4);
  file_.write(position.data(), 4);
  file_.flush();
  if (!file_) return Result::failure("cannot write " + path_.string());
  return Result::success();
}

Result ChunkPlotStore::put_chunk(int32_t entry, const std::vector<double>& wavelength, const std::vector<double>& flux) {
  // Element 0 is not a point, hence the - 1, and the shorter array sets the count. Two empty
  // arrays give -1, which is stored as 0 while both loops do nothing.
  const int32_t n = static_cast<int32_t>(std::min(wavelength.size(), flux.size())) - 1;
  std::string b;
  append_le_int32(b, std::max(n, 0));
  for (int32_t i = 1; i <= n; ++i) append_le_double(b, wavelength[static_cast<size_t>(i)]);
  for (int32_t i = 1; i <= n; ++i) append_le_double(b, flux[static_cast<size_t>(i)]);
  return put_record(entry, b);
}

// The two closing values follow the three curves, so get_ccf must read the parts in this same
// order.
Result ChunkPlotStore::put_ccf(int32_t entry, const CcfResult& r) {
  std::string b;
  append_le_int32(b, r.PointCount);
  for (const std::vector<double>* v : {&r.Lag, &r.Ccf, &r.FittedCurve})
    for (int32_t i = 1; i <= r.PointCount; ++i) append_le_double(b, (*v)[static_cast<size_t>(i)]);
  append_le_double(b, r.Velocity);
  append_le_double(b, r.VelocityError);
  return put_record(entry, b);
}

// Returns the stored 1-based position. A closed store, an entry out of range, a failed read and an
// entry never written all give 0, which both readers treat as no record.
int64_t ChunkPlotStore::position(int32_t entry) {
  if (!file_.is_open() || entry < 1 || entry > entries_) return 0;
  char b[4];
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(entry - 1) * 4);
  if (!file_.read(b, 4)) return 0;
  return le_int32_at(b);
}

namespace {
// Reads `count` little-endian doubles into v(1..count).
bool read_doubles(std::fstream& f, int32_t count, std::vector<double>& v) {
  std::string bytes(static_cast<size_t>(count) * 8, '\0');
  if (!f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  // One element more than `count`, to keep element 0 as filler; a count of 0 gives a vector of
  // size 1, which the drawing code takes as having no points.
  v.assign(static_cast<size_t>(count) + 1, 0.0);
  for (int32_t i = 1; i <= count; ++i) v[static_cast<size_t>(i)] = le_double_at(bytes.data() + (i - 1) * 8);
  return true;
}
// The count at the start of a record, checked against what the file still holds (`per_point` bytes a point).
bool read_count(std::fstream& f, int64_t at, int64_t per_point, int32_t& n) {
  char b[4];
  // The file size is taken first, and the second seek then puts the stream at the record. On
  // success it stands just behind the count, where read_doubles goes on.
  f.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(f.tellg());
  f.seekg(static_cast<std::streamoff>(at - 1));
  if (!f.read(b, 4)) return false;
  n = le_int32_at(b);
  // Keeps a damaged count from causing a huge allocation. The product is 64-bit because per_point
  // is. For a chunk of 3 points at position 41 the file must hold at least 40 + 4 + 3 * 16 = 92
  // bytes.
  return n >= 0 && at - 1 + 4 + n * per_point <= size;
}
}  // namespace

bool ChunkPlotStore::get_chunk(int32_t entry, std::vector<double>& wavelength, std::vector<double>& flux) {
  const int64_t at = position(entry);
  int32_t n = 0;
  // 16 bytes a point: one wavelength and one flux of 8 bytes each.
  if (at <= 0 || !read_count(file_, at, 16, n)) return false;
  return read_doubles(file_, n, wavelength) && read_doubles(file_, n, flux);
}

bool ChunkPlotStore::get_ccf(int32_t entry, CcfResult& r) {
  const int64_t at = position(entry);
  int32_t n = 0;
  // 24 bytes a point for the three curves. The two closing values are not part of this check; a
  // file that ends before them fails at their own read.
  if (at <= 0 || !read_count(file_, at, 24, n)) return false;
  if (!read_doubles(file_, n, r.Lag) || !read_doubles(file_, n, r.Ccf) || !read_doubles(file_, n, r.FittedCurve))
    return false;
  std::vector<double> tail;
  if (!read_doubles(file_, 2, tail)) return false;
  // Set only after every part has been read. On false the curves in `r` may already be replaced
  // while PointCount still has its old value, so the caller must discard `r`.
  r.PointCount = n;
  r.Velocity = tail[1];
  r.VelocityError = tail[2];
  return true;
}

// May be called repeatedly or on a store never created, as an empty path skips the deletion. The
// file is closed first because some systems refuse to delete an open one. Failure to delete is
// ignored.
void ChunkPlotStore::remove() {
  if (file_.is_open()) file_.close();
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  path_.clear();
  entries_ = 0;
}

// Places its band by choosing a scale for the whole canvas in which the band's own data range
// falls into the right strip, so successive calls can share one canvas. It does not clear the
// canvas, and it draws nothing when its data are missing.
void PlotChunkBand(platform::Canvas& target, int band, int bands, const CcfResult* ccf,
                   const std::vector<std::pair<std::vector<double>, std::vector<double>>>* spectra,
                   const std::string& label) {
  double x1 = 0, x2 = 0, ymin = 1e300, ymax = -1e300;
  if (band > 0) {
    if (ccf == nullptr || ccf->PointCount < 1) return;
    const size_t n = static_cast<size_t>(ccf->PointCount);
    x1 = ccf->Lag[1];
    x2 = ccf->Lag[n];
    for (size_t i = 1; i <= n; ++i) {
      ymin = std::min({ymin, ccf->Ccf[i], ccf->FittedCurve[i]});
      ymax = std::max({ymax, ccf->Ccf[i], ccf->FittedCurve[i]});
    }
  } else {
    if (spectra == nullptr || spectra->empty()) return;
    x1 = 1e300;
    x2 = -1e300;
    for (const auto& [w, f] : *spectra) {
      // A spectrum without points would have no element 1 to read. If all are like this, x1 stays
      // above x2 and the function returns before setting a scale.
      if (w.size() < 2) continue;
      x1 = std::min(x1, w[1]);
      x2 = std::max(x2, w.back());
      for (size_t i = 1; i < f.size(); ++i) {
        ymin = std::min(ymin, f[i]);
        ymax = std::max(ymax, f[i]);
      }
    }
    if (x1 > x2) return;
  }
  // An empty range (equal fluxes, one wavelength) is widened as the correlation bands are.
  double dy = std::fabs(ymax - ymin), dx = std::fabs(x2 - x1);
  if (dy == 0) dy = 0.1;
  if (dx == 0) dx = 0.1;
  // Each band takes 1.2 times its data height, plus margins of 0.2 at both ends. With 3 bands and
  // data from 0 to 1, band 0 gets a scale from 1.2 to -2.6 and band 1 one from 2.4 to -1.4, both
  // 3.8 high, so the strips line up.
  target.set_scale(x1 - 0.2 * dx, ymax + 1.2 * dy * band + 0.2 * dy, x2 + 0.2 * dx,
                   ymin - 1.2 * dy * (bands - band - 1) - 0.2 * dy);
  const platform::Rgb black{0, 0, 0}, blue{0, 0, 255}, red{255, 0, 0};
  target.box(x1, ymin, x2, ymax, black);
  auto polyline = [&](const std::vector<double>& x, const std::vector<double>& y, platform::Rgb colour) {
    const size_t n = std::min(x.size(), y.size());
    // Starts at 2 because the first segment joins points 1 and 2 and element 0 is filler; fewer
    // than two points draw nothing.
    for (size_t i = 2; i < n; ++i) target.line(x[i - 1], y[i - 1], x[i], y[i], colour);
  };
  if (band > 0) {
    polyline(ccf->Lag, ccf->Ccf, blue);
    polyline(ccf->Lag, ccf->FittedCurve, red);
    DrawPlotAxis(target, x1, x2, ymin, ymax, "X", label, "", false);
  } else {
    // The reference is drawn after the others so that its red line stays visible on top.
    for (size_t k = 1; k < spectra->size(); ++k) polyline((*spectra)[k].first, (*spectra)[k].second, black);
    polyline(spectra->front().first, spectra->front().second, red);
    DrawPlotAxis(target, x1, x2, ymin, ymax, "X", "Wavelength (A)", "", false);
    DrawPlotAxis(target, x1, x2, ymin, ymax, "Y", "", "", false);
  }
}

// Here pair_count includes the reference: spectra block 0 belongs to it and blocks 1 to pair_count
// - 1 to the measured ones. Each block holds `chunks` entries.
Result WriteChunkPictures(const std::filesystem::path& folder, ChunkPlotStore& spectra, ChunkPlotStore& ccfs,
                          int32_t chunks, int32_t pair_count, const std::function<void(int32_t)>& step,
                          int32_t threads) {
  const int32_t grid_rows = pair_count + 1;
  const bool with_ccf = grid_rows < 41;
  // The spectra take band 0 and the correlations bands 1 to pair_count - 1. With pair_count = 3
  // that makes 3 bands on a canvas 800 pixels high.
  const int bands = grid_rows > 40 ? 1 : pair_count;
  // The chunks are drawn and written at once, each on a canvas of its own; the stores (one stream each) are read
  // in turn, and the steps and the first failure come in chunk order.
  platform::ensure_gui_application();  // made here, not on a worker thread that first draws a text
  std::mutex store_lock;
  std::vector<Result> written(static_cast<size_t>(std::max(chunks, 0)) + 1);
  // Bytes rather than vector<bool>, whose packed bits would make threads working on neighbouring
  // chunks write to the same memory.
  std::vector<uint8_t> drawn(written.size(), 0);
  for_each_in_parallel(
      static_cast<size_t>(std::max(chunks, 0)),
      [&](size_t index) {
        const int32_t j = static_cast<int32_t>(index) + 1;
        std::vector<std::pair<int32_t, CcfResult>> ccf_bands;
        std::vector<std::pair<std::vector<double>, std::vector<double>>> records;
        {
          // Held only while the records are copied out, since each store has a single stream
          // position that a second reader would move. Drawing and saving run outside the lock.
          std::lock_guard<std::mutex> lock(store_lock);
          if (with_ccf)
            for (int32_t i = 1; i <= pair_count - 1; ++i) {
              CcfResult r;
              // Correlations have no block for the reference, hence i - 1. With 50 chunks, chunk 7
              // of the first measured spectrum has its correlation at entry 7 and its flux at
              // entry 57. A missing correlation leaves its band empty, and the others keep their
              // places because i is stored along.
              if (ccfs.get_ccf((i - 1) * chunks + j, r)) ccf_bands.emplace_back(i, std::move(r));
            }
          for (int32_t m = 0; m <= pair_count - 1; ++m) {
            std::pair<std::vector<double>, std::vector<double>> rec;
            if (spectra.get_chunk(m * chunks + j, rec.first, rec.second)) records.push_back(std::move(rec));
            else if (m == 0) break;  // no reference chunk: nothing to draw against
          }
        }
        // Such a chunk gets no picture, and as `drawn` stays 0 it also gets no step call and
        // counts as no failure.
        if (records.empty() || records.front().first.size() < 2) return;
        platform::Canvas canvas(600, with_ccf ? 200 * grid_rows : 200);
        for (const auto& [i, r] : ccf_bands)
          PlotChunkBand(canvas, i, bands, &r, nullptr, ra(f5(r.Velocity), 13) + "+/-" + f5(r.VelocityError));
        PlotChunkBand(canvas, 0, bands, nullptr, &records, "");
        const std::vector<double>& ref = records.front().first;
        const std::string name = text::format_pattern(j, "000") + "_" +
                                 std::to_string(text::round_half_even(ref[1])) + "_" +
                                 std::to_string(text::round_half_even(ref.back())) + ".jpg";
        written[static_cast<size_t>(j)] = save_jpeg(canvas, folder / name);
        drawn[static_cast<size_t>(j)] = 1;
      },
      static_cast<size_t>(std::max(threads, 0)));
  // Stops at the first failed picture, so later chunks get no step call even though their files
  // may already be written.
  for (int32_t j = 1; j <= chunks; ++j) {
    if (!drawn[static_cast<size_t>(j)]) continue;
    if (!written[static_cast<size_t>(j)]) return written[static_cast<size_t>(j)];
    if (step) step(j);
  }
  return Result::success();
}

// The tasks hold references to the run's pairs and input, which must stay unchanged until this
// function returns.
Result WriteChunkReports(const ChunkRun& run) {
  const std::filesystem::path folder = run.results_folder();
  const std::vector<PairResult>& pairs = run.pairs();
  const ChunkRunInput& in = run.input();
  // Every file is made and written on its own, all at once; the first failure in the order of the list (each
  // pair's reports and pictures in file order, then the summaries and the scatter plots) is the one returned.
  std::vector<std::function<Result()>> files;
  for (const PairResult& p : pairs) {
    files.emplace_back([&folder, &p] { return save_text(folder / (p.stem + ".txt"), SpectrumReportText(p)); });
    files.emplace_back([&folder, &p] { return save_text(folder / (p.stem + "-ThAr.txt"), ThArReportText(p)); });
    // Chunk shifts against the chunk centres, clean chunks only.
    for (int thar = 0; thar < 2; ++thar)
      files.emplace_back([&folder, &in, &p, thar] {
        const ExposureResult& e = thar ? p.thar : p.spectrum;
        const int32_t n = static_cast<int32_t>(e.clean_chunks.size());
        // At least one column is made even without clean chunks; the true count n is passed on
        // separately, so the plot does not take the filler for a point.
        Matrix<double> x(1, static_cast<size_t>(std::max(n, 1))), y(x), err(x);
        for (int32_t i = 1; i <= n; ++i) {
          const ChunkShift& c = e.chunks[static_cast<size_t>(e.clean_chunks[static_cast<size_t>(i - 1)] - 1)];
          x(1, static_cast<size_t>(i)) = c.location.lambda1 + (c.location.lambda2 - c.location.lambda1) * 0.5;
          y(1, static_cast<size_t>(i)) = c.shift_kms;
          err(1, static_cast<size_t>(i)) = c.error_kms;
        }
        platform::Canvas canvas;
        PlotChunkShifts(canvas, 1, n, x, y, err, e.clean.weighted_mean, e.clean.weighted_error, e.clip_stdev,
                        e.clip_iterations, in.settings.n_sigma, thar ? p.stem + "_ThAr" : p.stem);
        return save_jpeg(canvas, folder / (p.stem + (thar ? "_ThAr.jpg" : "_SpChunks.jpg")));
      });
  }
  if (!pairs.empty()) {
    // The stems are local to this block, but the tasks run after it ends, so they are captured by
    // value. Folder, pairs and input outlive the tasks and are captured by reference.
    const std::string mask_stem = ChunkFileStem(in.spectra_mask_path);
    const std::string last_stem = pairs.back().stem;
    files.emplace_back([&, mask_stem] {
      return save_text(folder / ("summary-" + mask_stem + ".txt"),
                                   GroupSummaryText(pairs, in.spectra_mask_path.string(), in.thar_mask_path.string()));
    });
    files.emplace_back([&, last_stem] {
      return save_text(folder / ("summary-" + last_stem + "-HelioRVonly.txt"), HelioListText(pairs));
    });
    files.emplace_back([&, last_stem] {
      return save_text(folder / ("summary-" + last_stem + "-mean.txt"), NightlyMeansText(pairs));
    });
    for (const ScatterPlotKind& k : kScatterPlots)
      files.emplace_back([&folder, &pairs, &k, mask_stem] {
        // Sizes in twips at 15 to the pixel, giving 581 x 309 pixels.
        platform::Canvas canvas(8715 / 15, 4635 / 15);
        PlotScatter(canvas, pairs, k.column, k.title);
        return save_jpeg(canvas, folder / ("summary-mask=" + mask_stem + k.file_end));
      });
  }
  platform::ensure_gui_application();  // made here, not on a worker thread that first draws a text
  std::vector<Result> written(files.size());
  // Each task writes only its own slot, so no lock is needed, and a failure does not keep the
  // other files from being written.
  for_each_in_parallel(files.size(), [&](size_t i) { written[i] = files[i](); },
                       static_cast<size_t>(std::max(in.threads, 0)));
  for (const Result& r : written)
    if (!r) return r;
  return Result::success();
}

}  // namespace telk::specbench

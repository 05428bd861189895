/*
 * Builds the rows of the information table in its four modes and carries out the operations
 * started from the dataset list. The table builders read the records or a divisor file and return
 * plain TableContent; a row's number leads back to the order, slot or dataset it describes.
 * ProcessDataSets derives one new dataset from the source window's ActiveDataset and appends it to
 * the target window. AddToBatch and MoveToBatch drive it by setting ActiveDataset to one marked
 * number after another, and a non-zero return tells them that a dataset was appended. The
 * polygonal chain file is shared between such calls: the first search writes the nodes and later
 * datasets reuse them.
 */
#include "specbench/common_window/dataset_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

namespace {

// Layout of a divisor record: the ratio as a double at offset 0, the shift as a double at offset
// 8, then a name field of 256 bytes at offset 16.
constexpr std::size_t kDivRecord = 8 + 8 + 256;

// Assembles the value from the highest byte down, so the result does not depend on the byte order
// of the machine. The caller must have checked that at + 8 bytes exist; there is no range check
// here.
double le_double(const std::string& b, std::size_t at) {
  uint64_t u = 0;
  for (int k = 7; k >= 0; --k) u = u << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// The counterpart of le_double: appends the eight bytes lowest first, so that what is written here
// reads back bit for bit.
void put_le_double(std::string& b, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<char>(u >> (8 * k) & 0xff));
}

}  // namespace

const char* TableModeWord(TableMode mode) {
  switch (mode) {
    case TableMode::ShowWave: return "ShowWave";
    case TableMode::WindowsInfo: return "WindowsInfo";
    case TableMode::DataInfo: return "DataInfo";
    case TableMode::ShowDivisors: return "ShowDivisors";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

// ---------------------------------------------------------------------------------------------------------------
// ShowWave
// ---------------------------------------------------------------------------------------------------------------

TableContent WaveInfoTable(const SpectrumRecord& s) {
  // Wavelengths are held as integers in units of 1/10000 Angstrom, hence the divisions by 10000
  // throughout.
  TableContent t;
  t.caption = "Dispersion Curve info...";
  t.titles = {"N:", "Wave start", "Wave end", "Range", "A/pix", "L/dL"};
  t.widths = {400, 1000, 1000, 1000, 1000, 0};
  const int32_t n = s.PixelCount;
  // Without a wavelength for the last pixel the table keeps its titles but gets no rows.
  if (n < 1 || s.Wavelength.size1() < static_cast<std::size_t>(n)) return t;
  for (int16_t o = 1; o <= s.OrderCount && static_cast<std::size_t>(o) <= s.Wavelength.size2(); ++o) {
    const int32_t w1 = s.Wavelength(1, o), w2 = s.Wavelength(static_cast<std::size_t>(n), o);
    // The mean step per pixel is rounded to a whole stored unit before it is scaled. With w1 =
    // 50000000, w2 = 50204800 and n = 2048 the quotient is 100, so d = 0.01 Angstrom per pixel.
    const double d =
        static_cast<double>(text::round_half_even(static_cast<double>(w2 - w1) / static_cast<double>(n))) / 10000.0;
    // Wavelength is indexed from 1, so a one-pixel order must not ask for element 0.
    const int32_t mid = std::max(1, n / 2);
    std::string resolving;
    // A step that rounds to 0 leaves the cell blank instead of dividing by zero. Otherwise the
    // value is the mid-order wavelength over two pixels' worth of dispersion: 5010 Angstrom at d =
    // 0.01 gives 5010 / 0.02 = 250500.
    if (d != 0.0)
      resolving = text::general_text(static_cast<double>(
          text::round_half_even(s.Wavelength(static_cast<std::size_t>(mid), o) / 10000.0 / (2.0 * d))));
    t.rows.push_back(TableRow{{std::to_string(o), text::general_text(w1 / 10000.0), text::general_text(w2 / 10000.0),
                               text::general_text((w2 - w1) / 10000.0), text::general_text(d), resolving},
                              false,
                              o});
  }
  return t;
}

std::filesystem::path WaveFilePath(const std::string& spectrum_path) {
  return replace_extension(spectrum_path, "wave");
}

// Two lines with the order and pixel counts, then "order,first,last" per order in Angstrom, with
// CRLF line ends. When the wavelength table is shorter than the pixel count, the text ends after
// the two counts.
std::string WaveFileText(const SpectrumRecord& s) {
  std::string t = std::to_string(s.OrderCount) + "\r\n" + std::to_string(s.PixelCount) + "\r\n";
  const int32_t n = s.PixelCount;
  if (n < 1 || s.Wavelength.size1() < static_cast<std::size_t>(n)) return t;
  for (int16_t o = 1; o <= s.OrderCount && static_cast<std::size_t>(o) <= s.Wavelength.size2(); ++o)
    t += std::to_string(o) + "," + text::general_text(s.Wavelength(1, o) / 10000.0) + "," +
         text::general_text(s.Wavelength(static_cast<std::size_t>(n), o) / 10000.0) + "\r\n";
  return t;
}

// The target name comes from the spectrum's own FilePath with the extension replaced, so saving
// again replaces the earlier list for that spectrum.
Result SaveWaveFile(const SpectrumRecord& s) {
  const std::filesystem::path p = WaveFilePath(s.FilePath);
  const Result r = write_file_atomically(p, WaveFileText(s));
  if (!r) return Result::failure("Can't write " + p.string() + ": " + r.message());
  return Result::success();
}

// ---------------------------------------------------------------------------------------------------------------
// ShowDivisors
// ---------------------------------------------------------------------------------------------------------------

ResultOf<TableContent> DivisorTable(const std::filesystem::path& div_file, int16_t order_count) {
  const ResultOf<std::string> bytes = read_file_bytes(div_file);
  if (!bytes) return Result::failure("File " + div_file.string() + " not found");
  const std::string& b = bytes.value();
  // This one size check covers the fixed offsets used below: with order_count records present,
  // neither le_double nor substr can run past the end. Extra bytes after the last record needed
  // are accepted.
  if (order_count < 0 || b.size() < static_cast<std::size_t>(order_count) * kDivRecord)
    return Result::failure("File " + div_file.string() + " holds fewer than " + std::to_string(order_count) +
                           " divisor records");
  TableContent t;
  t.caption = "Div. info:" + div_file.filename().string();
  t.titles = {"N:", "Divisor filename", "shift", "ratio"};
  t.widths = {400, 0, 400, 400};
  for (int16_t o = 1; o <= order_count; ++o) {
    const std::size_t at = static_cast<std::size_t>(o - 1) * kDivRecord;
    std::string clean = b.substr(at + 16, 256);
    // The name ends at the first zero byte; a field without one is taken at its full 256
    // characters.
    clean = clean.substr(0, clean.find('\0'));
    // A blank name means no row for that order. The remaining rows keep their record number, so
    // the numbers shown may have gaps: names in records 1 and 3 give rows 1 and 3.
    if (text::trim_blanks(clean).empty()) continue;
    t.rows.push_back(TableRow{{std::to_string(o), std::string(text::trim_blanks(clean)),
                               text::general_text(le_double(b, at + 8)), text::general_text(le_double(b, at))},
                              false,
                              o});
  }
  return t;
}

// ---------------------------------------------------------------------------------------------------------------
// WindowsInfo
// ---------------------------------------------------------------------------------------------------------------

TableContent WindowsInfoTable(const CommonWindowRecords& windows, const SpectrumSlots& spectra) {
  TableContent t;
  t.caption = "Windows info...";
  t.titles = {"N:", "Object", "File", "Order/xsize"};
  t.widths = {400, 1500, 0, 1000};
  t.left_aligned = {1, 2, 3};
  // Common windows come first, then spectra. Both kinds are numbered from 1 in their own slots, so
  // a number alone is ambiguous and the row's flag (false here, true for a spectrum) must be read
  // with it.
  for (int16_t s = 1; s <= windows.slot_count(); ++s) {
    if (!windows.in_use(s)) continue;
    const CommonWindowRecord& w = windows.record(s);
    t.rows.push_back(TableRow{{std::to_string(s), w.Caption, w.window_caption(),
                               std::to_string(w.DatasetCount) + " dataset(s)"},
                              false,
                              s});
  }
  for (int16_t s = 1; s <= spectra.slot_count(); ++s) {
    if (!spectra.in_use(s)) continue;
    const SpectrumRecord& r = spectra.record(s);
    t.rows.push_back(TableRow{{std::to_string(s), r.ObjectName, r.FilePath,
                               std::to_string(r.CurrentOrder) + " (" + std::to_string(r.OrderCount) +
                                   ") : " + std::to_string(r.PixelCount)},
                              true,
                              s});
  }
  return t;
}

// Only asks: the activation itself is left to the caller. The file path is added for spectrum rows
// whose number is a valid slot.
bool AskActivateWindow(const TableRow& row, const SpectrumSlots& spectra, platform::Dialogs& dialogs) {
  std::string q = "Set Window #" + std::to_string(row.number);
  if (row.spectrum_window && row.number >= 1 && row.number <= spectra.slot_count())
    q += " " + spectra.record(row.number).FilePath;
  q += " as active?";
  return dialogs.message(q, " Set as active", platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) ==
         platform::Answer::Yes;
}

// ---------------------------------------------------------------------------------------------------------------
// DataInfo
// ---------------------------------------------------------------------------------------------------------------

TableRow DataInfoRow(const CommonWindowRecord& w, int16_t k) {
  const CommonDataset& d = w.dataset(k);
  return TableRow{{std::to_string(k), d.Header + " |   " + std::to_string(d.PointCount), d.FileName,
                   text::general_text(d.ShiftX), ""},
                  false,
                  k};
}

TableContent DataInfoTable(const CommonWindowRecords& windows, int16_t source) {
  TableContent t;
  t.caption = "Datasets info...";
  // With a single open window there is no other window to copy or move to, so the last column is
  // titled for deletion.
  t.titles = {"N:", "Header | xsize", "Dataset", "ShiftX(A)", windows.open_count() == 1 ? "Delete" : "Copy/Move"};
  t.widths = {400, 3000, 0, 1400, 1400};
  t.left_aligned = {4};
  const CommonWindowRecord& w = windows.record(source);
  for (int16_t k = 1; k <= w.DatasetCount && k <= static_cast<int>(w.Datasets.size()); ++k)
    t.rows.push_back(DataInfoRow(w, k));
  return t;
}

void AskDatasetHeader(CommonWindowRecord& w, TableRow& row, platform::Dialogs& dialogs) {
  const platform::InputAnswer a = dialogs.input("Change Window #" + std::to_string(row.number) + " header",
                                                "Telk30: Dataset Info change", row.cells[1]);
  if (row.number >= 1 && row.number <= static_cast<int>(w.Datasets.size())) w.dataset(row.number).Header = a.text;
  row.cells[1] = a.text;
}

// Returns false without asking when k is 0, already active or beyond the list. After a Yes the
// record is changed first and MarkActiveDataset called second, because the marking has to see the
// new ActiveDataset.
bool AskActivateDataset(CommonWindowRecord& w, int16_t k, platform::Dialogs& dialogs) {
  if (k == 0 || k == w.ActiveDataset || k > static_cast<int>(w.Datasets.size())) return false;
  if (dialogs.message("Set Dataset  #" + std::to_string(k) + " as active?", " Set as active",
                      platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) != platform::Answer::Yes)
    return false;
  w.ActiveDataset = k;
  MarkActiveDataset(w);
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// ProcessDataSets
// ---------------------------------------------------------------------------------------------------------------

const std::vector<std::string>& ProcessOperations() {
  // ProcessDataSets compares these texts literally, so a changed wording here must be changed
  // there too; a text it does not recognise is handled as a plain copy.
  static const std::vector<std::string> ops = {"no conversion",           "to RV scale",         "to Angstrom scale",
                                               "to cm^-1 scale",          "divide by Smoothed Curve",
                                               "make Smoothed Curve",     "divide by Polygonal chain"};
  return ops;
}

namespace {

// The running mean of y over i - k .. i + k with the ends held (always 2k + 1 terms); 0 becomes 1.
std::vector<double> running_mean(const std::vector<double>& y, std::size_t n, int k) {
  // With y = 3, 6, 9 and k = 1 the ends are repeated: (3+3+6)/3 = 4, then 6, then (6+9+9)/3 = 8.
  // Needs n of at least 1, since the clamp has no valid range otherwise.
  std::vector<double> m(n);
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (long j = static_cast<long>(i) - k; j <= static_cast<long>(i) + k; ++j)
      s += y[static_cast<std::size_t>(std::clamp<long>(j, 0, static_cast<long>(n) - 1))];
    m[i] = s / (2 * k + 1);
    // Callers divide by the mean, so a zero must not get through.
    if (m[i] == 0.0) m[i] = 1.0;
  }
  return m;
}

// A corner of the chain: a pixel counted from 1 and the smoothed value there.
struct Node {
  int32_t pixel;
  double value;
};

// The stable sort keeps entries of equal pixel in the order they were added, so thin, run on the
// sorted list, retains the earliest of them.
void sort_nodes(std::vector<Node>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.pixel < b.pixel; });
}

// Keeps the first entry and every later one whose pixel is above that of the entry just before it.
std::vector<Node> thin(const std::vector<Node>& nodes) {
  std::vector<Node> out;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (i == 0 || nodes[i].pixel > nodes[i - 1].pixel) out.push_back(nodes[i]);
  return out;
}

// Signed height of the smoothed data above the line a + b * p; positive means the point sticks out
// over the line.
double residual(const std::vector<double>& m1, int32_t p, double a, double b) { return m1[static_cast<std::size_t>(p)] - a - b * p; }

// The nodes of the polygonal chain along the upper side of the smoothed data m1 (1-based, element 0 unused).
std::vector<Node> search_chain(const std::vector<double>& m1, int32_t n, int32_t W, int32_t G) {
  std::vector<Node> nodes;
  int32_t p1 = 1, p2 = n;
  // The counter is only a ceiling that guarantees an end; the normal exits are the breaks below.
  for (long guard = 0; guard < 100000000; ++guard) {
    double a = 0.0, b = 0.0;
    LineThroughTwoPoints(p1, m1[static_cast<std::size_t>(p1)], p2, m1[static_cast<std::size_t>(p2)], a, b);
    std::vector<double> r(static_cast<std::size_t>(n) + 1, 0.0);
    for (int32_t i = p1; i <= p2; ++i) r[static_cast<std::size_t>(i)] = residual(m1, i, a, b);
    int32_t q = p1;
    MaxOfDoubleRange(r, p1, p2, q);
    if (q <= W && p2 <= W) break;
    // A maximum at the right end itself would give distance 0 and no progress, so the left end
    // stands in for it.
    if (q == p2) q = p1;
    if (p2 - q < W) {
      if (p2 == 1) break;
      // Too close for a node: the right end moves to q without recording it, and the search starts
      // again from pixel 1.
      p2 = q;
      p1 = 1;
    } else if (p2 - q < G) {
      nodes.push_back({q, m1[static_cast<std::size_t>(q)]});
      p2 = q;
      p1 = 1;
      if (p2 == 1) break;
    } else {
      // Too far away: the left end moves halfway towards p2. With W = 50, G = 200, p1 = 1, p2 =
      // 1001 and q = 400 the distance is 601, so p1 becomes 501; a maximum at 900 then lies 101
      // away and is recorded.
      p1 = p1 + static_cast<int32_t>(text::round_half_even((p2 - p1) / 2.0));
    }
  }
  sort_nodes(nodes);
  // The chain must span the whole dataset, so pixels 1 and n are added as nodes when the search
  // did not record them.
  if (nodes.empty() || nodes.front().pixel != 1) nodes.push_back({1, m1[1]});
  if (nodes.back().pixel != n) {
    // The node for pixel 1 may just have been appended at the back, so back() says nothing about
    // the highest pixel until the list is sorted; the test is then repeated.
    sort_nodes(nodes);
    if (nodes.back().pixel != n) nodes.push_back({n, m1[static_cast<std::size_t>(n)]});
  }
  sort_nodes(nodes);
  // Refinement.
  for (int pass = 0; pass < 3; ++pass) {
    // The size is fixed before the loop because nodes are appended inside it; segments are formed
    // only from the nodes present at the start of the pass.
    const std::size_t b0 = nodes.size();
    for (std::size_t i = 0; i + 1 < b0; ++i) {
      double a = 0.0, b = 0.0;
      LineThroughTwoPoints(nodes[i].pixel, nodes[i].value, nodes[i + 1].pixel, nodes[i + 1].value, a, b);
      int32_t best = nodes[i].pixel;
      double best_r = residual(m1, best, a, b);
      for (int32_t p = nodes[i].pixel + 1; p <= nodes[i + 1].pixel; ++p)
        if (residual(m1, p, a, b) > best_r) {
          best = p;
          best_r = residual(m1, p, a, b);
        }
      // Only a point strictly above its segment is added; a segment that already lies on or over
      // the data is left as it is.
      if (best_r > 0.0) nodes.push_back({best, m1[static_cast<std::size_t>(best)]});
    }
    nodes = thin(nodes);
    if (nodes.size() <= b0) break;
  }
  return nodes;
}

// Format: a 16-bit little-endian count, then that many doubles. The size is checked before the
// first push, so on false xs is unchanged. A count of 0 is a valid file and returns true with no
// abscissas.
bool read_chain_file(const std::filesystem::path& file, std::vector<double>& xs) {
  const ResultOf<std::string> bytes = read_file_bytes(file);
  if (!bytes || bytes.value().size() < 2) return false;
  const std::string& b = bytes.value();
  const auto c = static_cast<int16_t>(static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[1]) << 8);
  if (c < 0 || b.size() < 2 + static_cast<std::size_t>(c) * 8) return false;
  for (int16_t k = 0; k < c; ++k) xs.push_back(le_double(b, 2 + static_cast<std::size_t>(k) * 8));
  return true;
}

}  // namespace

// Returns the new dataset's number in the target, or 0 when nothing was appended: no active
// dataset, no points, a refused question or an unusable parameter. All refusals come before the
// target window is touched.
int16_t ProcessDataSets(CommonWindowRecords& windows, int16_t source, int16_t target, const ProcessRequest& request,
                        const std::filesystem::path& chain_file, platform::Dialogs& dialogs) {
  CommonWindowRecord& S = windows.record(source);
  if (S.ActiveDataset < 1 || S.ActiveDataset > static_cast<int>(S.Datasets.size())) return 0;
  const CommonDataset A = S.dataset(S.ActiveDataset);  // a copy: the target may be the source
  const std::size_t n = DatasetPoints(A);
  if (n == 0) return 0;
  const std::string& op = request.operation;
  const double p = text::leading_number(request.text1);
  // The questions below judge the scale by the first stored abscissa, without ShiftX: under 800 it
  // hardly looks like a wavelength in Angstrom, above 800 hardly like a velocity.
  const double x1 = A.XData.front();
  auto sure = [&](const char* q) {
    return dialogs.message(q, "Warning!", platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) ==
           platform::Answer::Yes;
  };
  if (op == "to RV scale" && x1 < 800 && !sure("Convert wavelength scale to RV scale - ARE YOU SURE?")) return 0;
  if (op == "to Angstrom scale" && x1 > 800 && !sure("Convert RV scale to Angstrom scale - ARE YOU SURE?")) return 0;
  if (op == "to cm^-1 scale" && x1 < 800 && !sure("Convert wavelength scale to cm^-1 scale - ARE YOU SURE?")) return 0;

  // The new dataset is built aside and appended only when complete, which is what removing it again undoes.
  CommonDataset D;
  D.XData.assign(n, 0.0);
  D.YData.assign(n, 0.0);
  D.Header = A.Header;
  // The three scale conversions add the shift into the new abscissas and leave D.ShiftX alone; the
  // other operations copy X as stored and carry the shift over. Doing both would apply it twice.
  const double s = A.ShiftX;
  if (op == "to Angstrom scale") {
    if (p == 0.0) {
      dialogs.message("The reference wavelength can't be 0: nothing is converted.");
      return 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      D.YData[i] = A.YData[i];
      // The inverse of the RV conversion below: with p = 5000, a velocity of about 59.96 km/s
      // gives 5001 Angstrom.
      D.XData[i] = p + (A.XData[i] + s) * p / kSpeedOfLightKms;
    }
  } else if (op == "to cm^-1 scale") {
    for (std::size_t i = 0; i < n; ++i) {
      double v = A.XData[i] + s;
      // Keeps the reciprocal finite for an abscissa of exactly 0.
      if (v == 0.0) v = 1e-20;
      // The factor 1e-8 turns Angstrom into cm: 5000 Angstrom gives 20000 cm^-1. A reciprocal
      // reverses the order of positive wavelengths, so the points are stored back to front and a
      // rising X stays rising.
      D.XData[n - 1 - i] = 1.0 / (v * 1e-8);
      D.YData[n - 1 - i] = A.YData[i];
    }
  } else if (op == "to RV scale") {
    if (p == 0.0) return 0;  // silently, as in a batch over many datasets
    for (std::size_t i = 0; i < n; ++i) {
      D.YData[i] = A.YData[i];
      // Non-relativistic Doppler velocity relative to p: 5001 against p = 5000 gives c / 5000,
      // about 59.96 km/s.
      D.XData[i] = kSpeedOfLightKms * ((A.XData[i] + s) - p) / p;
    }
  } else if (op == "divide by Smoothed Curve" || op == "make Smoothed Curve") {
    // The half-width of the mean, at least 1. The input is clamped before rounding so that a huge
    // number cannot overflow the integer conversion.
    int k = static_cast<int>(std::clamp<int64_t>(text::round_half_even(std::clamp(p, -1e9, 1e9)), 1, 1000000000));
    // The half-width may be at most a third of the points, by integer division: 100 points allow
    // 33 and refuse 34.
    if (static_cast<int64_t>(n / 3) < k) {
      dialogs.message("Too large number of points");
      return 0;
    }
    std::vector<double> m = running_mean(A.YData, n, k);
    double r = 0.0;
    // r is the greatest ratio of data to mean. Scaling the mean by it makes the curve touch the
    // data at that point, so where the mean is positive the quotient does not exceed 1. Ratios
    // 0.9, 1.25 and 1.0 give r = 1.25 and quotients 0.72, 1 and 0.8.
    for (std::size_t i = 0; i < n; ++i) r = std::max(r, A.YData[i] / m[i]);
    // Without any positive ratio r stays 0, and multiplying by it would wipe out the curve.
    if (r > 0.0)
      for (double& v : m) v *= r;
    D.XData.assign(A.XData.begin(), A.XData.begin() + static_cast<std::ptrdiff_t>(n));
    D.ShiftX = s;
    if (op == "divide by Smoothed Curve") {
      for (std::size_t i = 0; i < n; ++i) D.YData[i] = A.YData[i] / m[i];
      D.Header = A.Header + "_smn" + std::to_string(k);
    } else {
      D.YData = m;
      D.Header = A.Header + "_sm" + std::to_string(k) + "_Koe:" + text::general_text(r);
    }
  } else if (op == "divide by Polygonal chain") {
    // W, the least node distance in pixels, comes from text2 and is at least 5; G, the upper
    // limit, comes from text1.
    const auto W = static_cast<int32_t>(std::max<int64_t>(5, text::round_half_even(
                                                                std::clamp(text::leading_number(request.text2), -1e9, 1e9))));
    auto G = static_cast<int32_t>(text::round_half_even(std::clamp(p, -1e9, 1e9)));
    // An upper limit below the lower one would leave no distance at which a node is accepted:
    // text1 = 100 with text2 = 120 gives G = 121.
    if (G < W) G = W + 1;
    // text3 is a full width and H its half: 21 gives H = 10, a mean over 21 points.
    const auto H = static_cast<int>(std::max<int64_t>(
        1, text::round_half_even(std::clamp(text::leading_number(request.text3), -1e9, 1e9)) / 2));
    const std::vector<double> m = running_mean(A.YData, n, H);
    // Copies shifted by one element, because the chain search and the nearest-index lookup count
    // pixels from 1.
    std::vector<double> m1(n + 1, 0.0), x1b(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      m1[i + 1] = m[i];
      x1b[i + 1] = A.XData[i];
    }
    std::vector<Node> nodes;
    std::vector<double> stored;
    // Stored nodes take precedence over a search, so the datasets of a batch are divided along the
    // same abscissas. W and G then have no effect.
    const bool had_file = platform::file_exists(chain_file) && read_chain_file(chain_file, stored);
    if (had_file) {
      for (double x : stored)
        if (x >= A.XData.front() && x <= A.XData[n - 1]) {
          const int32_t q = FindNearestIndexVariant(x1b, x, static_cast<int32_t>(n));
          // Only the position comes from the file; the height is taken from this dataset's own
          // smoothed data.
          nodes.push_back({q, m1[static_cast<std::size_t>(q)]});
        }
    } else {
      nodes = search_chain(m1, static_cast<int32_t>(n), W, G);
    }
    sort_nodes(nodes);
    // Several stored abscissas can fall on the same pixel of a coarser dataset. One node per pixel
    // must remain, since a line through two nodes of equal pixel has no slope.
    nodes = thin(nodes);
    if (nodes.size() < 2) {
      dialogs.message("The polygonal chain needs at least 2 nodes inside the dataset: nothing is divided.");
      return 0;
    }
    std::vector<double> r(n + 1, 0.0);
    auto divide = [&](const Node& u, const Node& v, int32_t from, int32_t to) {
      double a = 0.0, b = 0.0;
      LineThroughTwoPoints(u.pixel, u.value, v.pixel, v.value, a, b);
      for (int32_t i = from; i <= to; ++i) {
        const double c = a + b * i;
        // Where the chain crosses zero the result is set to 0 rather than infinity.
        r[static_cast<std::size_t>(i)] = c == 0.0 ? 0.0 : A.YData[static_cast<std::size_t>(i - 1)] / c;
      }
    };
    divide(nodes[0], nodes[1], 1, nodes[1].pixel);
    for (std::size_t j = 1; j + 1 < nodes.size(); ++j) divide(nodes[j], nodes[j + 1], nodes[j].pixel, nodes[j + 1].pixel);
    divide(nodes[nodes.size() - 2], nodes.back(), nodes.back().pixel, static_cast<int32_t>(n));
    // Abscissas rather than pixels are saved, so that datasets with a different sampling can use
    // them. A failed write is reported, but the division still goes ahead.
    if (!had_file) {
      std::string bytes;
      const auto c = static_cast<uint16_t>(nodes.size());
      bytes.push_back(static_cast<char>(c & 0xff));
      bytes.push_back(static_cast<char>(c >> 8));
      for (const Node& node : nodes) put_le_double(bytes, x1b[static_cast<std::size_t>(node.pixel)]);
      const Result w = write_file_atomically(chain_file, bytes);
      if (!w) dialogs.message("Can't write " + chain_file.string() + ": " + w.message());
    }
    D.YData.assign(r.begin() + 1, r.end());
    D.XData.assign(A.XData.begin(), A.XData.begin() + static_cast<std::ptrdiff_t>(n));
    D.ShiftX = s;
    D.Header = A.Header + "_smn" + std::to_string(nodes.size());
  } else {
    // "no conversion" has no branch of its own and arrives here, like any unrecognised text: a
    // copy of the points with the shift kept.
    D.XData.assign(A.XData.begin(), A.XData.begin() + static_cast<std::ptrdiff_t>(n));
    D.YData.assign(A.YData.begin(), A.YData.begin() + static_cast<std::ptrdiff_t>(n));
    D.ShiftX = s;
  }
  CommonWindowRecord& T = windows.record(target);
  const CommonWindowRecord& Sref = windows.record(source);
  D.PointCount = static_cast<int32_t>(n);
  D.FileName = A.FileName;
  D.HeaderRows = A.HeaderRows;
  D.XColumn = A.XColumn;
  D.YColumn = A.YColumn;
  D.MultCoeff = A.MultCoeff;
  D.Saved = false;
  // The dataset must be appended before the marking, the limits and the full range, which work on
  // the window's updated list.
  AppendDataset(T, std::move(D), true);
  T.XStep = Sref.XStep;
  T.XTitle = op == "to RV scale" ? " Radial Velocity (km/s)" : op == "to cm^-1 scale" ? " Wavenumber (cm^-1)" : Sref.XTitle;
  MarkActiveDataset(T);
  RecomputeCommonLimits(T);
  ShowCommonFullRange(T);
  return T.ListCount;
}

// Returns how many datasets were added. A marked number out of range or a refused operation is
// passed over and the batch goes on.
int AddToBatch(CommonWindowRecords& windows, int16_t source, const std::string& target_caption,
               const std::vector<int16_t>& marked, const ProcessRequest& request,
               const std::filesystem::path& chain_file, platform::Dialogs& dialogs) {
  if (target_caption == "null") {
    dialogs.message("Can't COPY to NULL. MOVE is valid only");
    return 0;
  }
  const int16_t target = windows.find_by_caption(target_caption);
  if (target == 0) {
    dialogs.message("No open Common window is named " + target_caption);
    return 0;
  }
  CommonWindowRecord& S = windows.record(source);
  const int16_t active = S.ActiveDataset;
  // Taken before the loop: when the target is the source itself, its list grows with each result,
  // and the new datasets must not count as valid marks.
  const int16_t count = S.DatasetCount;
  int added = 0;
  for (int16_t k : marked) {
    if (k < 1 || k > count) continue;
    // ProcessDataSets takes its input from ActiveDataset, so the selection is changed for each
    // call and restored after the loop.
    windows.record(source).ActiveDataset = k;
    if (ProcessDataSets(windows, source, target, request, chain_file, dialogs) != 0) ++added;
  }
  windows.record(source).ActiveDataset = active;
  std::error_code ec;
  // The chain nodes serve this batch; removing the file lets a following one search anew. The
  // error code form does not throw, and a file that was never written is no error.
  std::filesystem::remove(chain_file, ec);
  return added;
}

// Returns how many datasets left the source. The caption "null" keeps target at 0 and means plain
// deletion, without any processing.
int MoveToBatch(CommonWindowRecords& windows, int16_t source, const std::string& target_caption,
                std::vector<int16_t> marked, const ProcessRequest& request, const std::filesystem::path& chain_file,
                platform::Dialogs& dialogs) {
  int16_t target = 0;
  if (target_caption != "null") {
    target = windows.find_by_caption(target_caption);
    if (target == 0) {
      dialogs.message("No open Common window is named " + target_caption);
      return 0;
    }
  }
  const int16_t count = windows.record(source).DatasetCount;
  std::sort(marked.begin(), marked.end());
  // A number marked twice would be processed twice and then deleted twice, the second time hitting
  // the dataset that had moved into its place.
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  std::vector<int16_t> remove;
  for (int16_t k : marked) {
    if (k < 1 || k > count) continue;
    if (target == 0) {
      remove.push_back(k);
      continue;
    }
    windows.record(source).ActiveDataset = k;
    // Only a dataset whose result was appended is listed for removal, so a refused operation does
    // not lose the original.
    if (ProcessDataSets(windows, source, target, request, chain_file, dialogs) != 0) remove.push_back(k);
  }
  CommonWindowRecord& S = windows.record(source);
  // Deletes from the highest number down, because each deletion renumbers the datasets after it:
  // for 2 and 5, removing 2 first would turn 5 into 4. Results appended to the same window lie
  // behind these numbers and do not disturb them.
  for (auto it = remove.rbegin(); it != remove.rend(); ++it) {
    int16_t k = *it;
    DeleteCommonDataset(S, k);
  }
  if (!remove.empty()) {
    MarkActiveDataset(S);
    if (S.ListCount == 0) RecomputeCommonLimits(S);
  }
  return static_cast<int>(remove.size());
}

}  // namespace telk::specbench

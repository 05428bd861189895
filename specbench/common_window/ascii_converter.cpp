/*
 * Holds the state behind a list of text files that are turned into one binary spectrum. The four
 * box texts give the parameters of files added next and also edit the selected record: select()
 * loads them and type() writes them back. ok() drives the rest: read_all() fills x and y of the
 * records, a save dialog yields the name, the writer stores the orders, and the result goes to
 * open_result_. selected_ counts from 1 in records_, 0 meaning none, so code that removes records
 * resets it.
 */
#include "specbench/common_window/ascii_converter.hpp"

#include <algorithm>

#include "common/number_text.hpp"
#include "numlib/include/image_arithmetic.h"
#include "numlib/include/telk95.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/ascii_datasets.hpp"

namespace telk::specbench {

namespace {
// Clamping comes before the cast, so "40000" becomes 32767 instead of wrapping to a negative
// number.
int16_t whole16(const std::string& t) {
  return static_cast<int16_t>(std::clamp<int64_t>(text::round_half_even(text::leading_number(t)), -32768, 32767));
}
}  // namespace

// settings and dialogs are kept as references and must outlive this object; type() and ok() write
// user choices straight into settings.
AsciiConverterLogic::AsciiConverterLogic(SpectrumSettings& settings, platform::Dialogs& dialogs,
                                         std::function<void(const BinaryOutput&)> open_result,
                                         fits::LocalTimeSource now)
    : settings_(settings), dialogs_(dialogs), open_result_(std::move(open_result)), now_(std::move(now)) {
  rows_ = text::general_text(settings_.HeaderRows);
  colx_ = text::general_text(settings_.Column_X_No);
  coly_ = text::general_text(settings_.Column_Y_No);
  mul_ = text::general_text(settings_.MulKoe);
}

std::string AsciiConverterLogic::box(Box b) const {
  switch (b) {
    case Box::HeaderRows: return rows_;
    case Box::ColumnX: return colx_;
    case Box::ColumnY: return coly_;
    case Box::Multiplier: return mul_;
  }
  return {};
}

void AsciiConverterLogic::add(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& p : files) {
    const std::string path = p.string();
    // Paths are compared as text, also against those added earlier in this same call, so a
    // repeated path is listed once, while two spellings of one file count as two.
    if (std::any_of(records_.begin(), records_.end(), [&](const AsciiOrderFile& f) { return f.path == path; }))
      continue;
    AsciiOrderFile f;
    f.path = path;
    f.header_rows = whole16(rows_);
    f.column_x = whole16(colx_);
    f.column_y = whole16(coly_);
    f.multiplier = text::leading_number(mul_);
    records_.push_back(std::move(f));
  }
}

void AsciiConverterLogic::remove_selected() {
  if (selected_ < 1 || selected_ > static_cast<int>(records_.size())) return;
  records_.erase(records_.begin() + (selected_ - 1));
  // Later records have moved down by one, so the old number would now point at a different file.
  selected_ = 0;
}

void AsciiConverterLogic::clear() {
  records_.clear();
  selected_ = 0;
}

void AsciiConverterLogic::select(int k) {
  if (k < 1 || k > static_cast<int>(records_.size())) return;
  selected_ = k;
  const AsciiOrderFile& f = records_[static_cast<size_t>(k - 1)];
  rows_ = text::general_text(f.header_rows);
  colx_ = text::general_text(f.column_x);
  coly_ = text::general_text(f.column_y);
  mul_ = text::general_text(f.multiplier);
}

// With a selection the number goes to the record and to the settings, and the box is rewritten
// from what was stored: "40000" header rows come back as 32767. Without one the raw text is kept
// unparsed until add() reads it, and the settings stay as they are.
std::string AsciiConverterLogic::type(Box b, const std::string& t) {
  if (selected_ == 0) {
    (b == Box::HeaderRows ? rows_ : b == Box::ColumnX ? colx_ : b == Box::ColumnY ? coly_ : mul_) = t;
    return t;
  }
  AsciiOrderFile& f = records_[static_cast<size_t>(selected_ - 1)];
  switch (b) {
    case Box::HeaderRows:
      settings_.HeaderRows = f.header_rows = whole16(t);
      return rows_ = text::general_text(f.header_rows);
    case Box::ColumnX: settings_.Column_X_No = f.column_x = whole16(t); return colx_ = text::general_text(f.column_x);
    case Box::ColumnY: settings_.Column_Y_No = f.column_y = whole16(t); return coly_ = text::general_text(f.column_y);
    case Box::Multiplier:
      settings_.MulKoe = f.multiplier = text::leading_number(t);
      return mul_ = text::general_text(f.multiplier);
  }
  return t;
}

// The first failure empties the whole list, including files that were already read well.
bool AsciiConverterLogic::read_all() {
  auto fail = [&](const std::string& message) {
    dialogs_.message(message);
    clear();  // the list and the records stay consistent: both emptied
    return false;
  };
  for (AsciiOrderFile& f : records_) {
    if (f.multiplier == 0.0) f.multiplier = 1.0;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(f.path, ec)) return fail("ERROR: File " + f.path + " not found");
    const std::optional<int32_t> counted = CountFileRows(f.path);
    if (!counted) return fail(" Error 57 in ReadFromDisk");
    // A negative header count is taken as 0; 120 counted rows with 2 header rows leave room for
    // 118 points. Column X may be 0, but column Y must be at least 1.
    int32_t rows = *counted - std::max<int16_t>(f.header_rows, 0);
    if (rows < 1 || f.column_y < 1 || f.column_x < 0) return fail(" Error 62 in ReadFromDisk");
    f.x.assign(static_cast<size_t>(rows), 0.0);
    f.y.assign(static_cast<size_t>(rows), 0.0);
    int32_t kept = 0;
    const int16_t header = std::max<int16_t>(f.header_rows, 0), columns = std::max(f.column_x, f.column_y);
    std::string line(32000, ' ');
    // The library keeps its failure state between calls, so it is cleared here to make the test
    // below speak of this read alone.
    telk95_clear_failure();
    READASC2FILE(f.x.data(), f.y.data(), &rows, &kept, &header, &f.column_x, &f.column_y, &columns, f.path.c_str(),
                 static_cast<int32_t>(f.path.size()), line.data(), static_cast<int32_t>(line.size()));
    if (telk95_failed() != 0 || kept < 1) {
      telk95_clear_failure();
      return fail(" Error 62 in ReadFromDisk");
    }
    if (kept != rows && !settings_.SilentMode)
      dialogs_.message("There is reduced marks: " + std::to_string(rows) + " > " + std::to_string(kept), f.path);
    // The arrays were sized for the counted rows; cutting them to kept removes the unused zeros at
    // the end.
    f.x.resize(static_cast<size_t>(kept));
    f.y.resize(static_cast<size_t>(kept));
  }
  return true;
}

bool AsciiConverterLogic::ok() {
  if (records_.empty()) {
    dialogs_.message("Select at least 1 file");
    return false;
  }
  if (!read_all()) return false;
  platform::FileRequest q;
  q.title = "Save as binary (FITS or 200) spectrum";
  q.filter = "All Files (*.*)|*.*|200 files (*.200)|*.200|FITS files (*.fits)|*.fits";
  q.filter_index = 2;
  q.confirm_overwrite = true;
  q.folder = settings_.DefaultDir;
  q.default_name = ProposedBinaryName(records_.front().path);
  const platform::FileAnswer a = dialogs_.save_file(q);
  // Cancelling keeps the list, and the next OK reads the files afresh, as read_all() reassigns x
  // and y.
  if (a.cancelled()) return false;
  settings_.DefaultDir = a.path.parent_path().string();
  const BinaryOutput out = BinaryOutputFor(a.path);
  if (Result r = WriteFitsOr200(PairRewrite(out.path, out.fds), records_, object, out, now_); !r) {
    dialogs_.message(r.message());
    return false;
  }
  // Reached after a successful write only; a failed one leaves the list for another try. The
  // callback gets the output names, not the records.
  records_.clear();
  selected_ = 0;
  if (open_result_) open_result_(out);
  return true;
}

}  // namespace telk::specbench

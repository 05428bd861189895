/*
 * Turns a line list file into labels over a plot or rows of a table. The reader loads the whole
 * file into memory and finds its type; visit then walks the lines inside an X range and hands
 * them, decoded, to a callback. The drawing and the table share that walk and the window's cached
 * first record, so both must check the cache before walking and store its lower X after a new
 * search. The walk relies on wavelengths rising through the list.
 */
#include "specbench/common_window/line_list_reader.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/common_window/common_plot.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/files/text_fields.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {

namespace {

// An offset too near the end of the file gives 0; visit raises such an index entry to the first
// data record, so a short file is still searched.
int32_t read_i32(const std::string& bytes, std::size_t offset) {
  int32_t v = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);  // little-endian machines only
  return v;
}

std::string wave_text(double wavelength) { return text::general_text_leading_zero(wavelength); }
std::string value_text(float value) { return text::general_text_leading_zero(value, text::FloatWidth::Single); }

// The items of a plain list: text up to a comma or the end of a line, leading blanks skipped, an item in double
// quotes taken whole without them.
std::vector<std::string> plain_items(const std::string& bytes) {
  std::vector<std::string> items;
  for (const std::string& line : split_lines(bytes)) {
    std::size_t p = 0;
    // p may equal the line's length: "a," takes one more pass that adds no item, while the gap in
    // "a,,b" does give an empty one.
    while (p <= line.size()) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      if (p < line.size() && line[p] == '"') {
        const std::size_t q = line.find('"', p + 1);
        const std::size_t end = q == std::string::npos ? line.size() : q;
        items.push_back(line.substr(p + 1, end - p - 1));
        p = line.find(',', end);
        if (p == std::string::npos) break;
        ++p;
        continue;
      }
      const std::size_t comma = line.find(',', p);
      const std::string item = line.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
      if (!item.empty() || comma != std::string::npos) items.push_back(item);
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
  }
  return items;
}

// "5889.95 Na I" gives the wavelength 5889.95, the name "Na I" and the label "Na I 5889.95". An
// item without fields gets wavelength 0, which visit passes over because its xLow is above 0.
ListLine plain_line(const std::string& item) {
  const std::vector<std::string> f = SplitBlankFieldsCommaToDot(item, 3);
  ListLine l;
  l.wavelength = f.empty() ? 0.0 : text::leading_number(f[0]);
  const std::string w2 = f.size() > 1 ? f[1] : std::string();
  const std::string w3 = f.size() > 2 ? f[2] : std::string();
  l.filter_name = w2 + " " + w3;
  l.table_name = l.filter_name;
  l.label = l.filter_name + " " + wave_text(l.wavelength);
  return l;
}

}  // namespace

// 6562.8 rounds to 6563 and gives 6; 800 gives 0, raised to 1; 12500 gives 12, lowered to 9.
int StartIndexEntry(double xLow) {
  int k = static_cast<int>(text::round_half_even(xLow) / 1000);
  if (k < 1) k = 1;
  if (k > 9) k = 9;
  return k;
}

LineListReader::LineListReader(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  ResultOf<std::string> bytes = read_file_bytes(path);
  if (!bytes) return;
  bytes_ = std::move(*bytes);
  // The type by the tag at the start of the file (the extension rules of the spectrum window's loader, VALD and
  // Takeda, do not apply to the Common window's lists).
  type_ = LineListTypeOf("", bytes_);
  if (std::optional<LinLayout> layout = LinLayoutOfType(type_)) {
    record_length_ = layout->record_length;
    first_record_ = layout->first_data_record;
    // Whole records only: a cut last record is never read past the end of the file.
    record_count_ = static_cast<int64_t>(bytes_.size()) / record_length_;
    if (type_ == "WIDTH" || type_ == "WIDTHNEW" || type_ == "ERMAK1") index_offset_ = 8;  // entry k at 4(k + 2)
    if (type_ == "IDENTIFY") index_offset_ = 4;                                           // entry k at 4(k + 1)
  }
  ok_ = true;
}

double LineListReader::wavelength_of(int64_t r) const { return decode(r).wavelength; }

// Records are numbered from 1 at the start of the file. The caller must keep r within
// 1..record_count_ and call this only for a type with a binary layout.
ListLine LineListReader::decode(int64_t r) const {
  const LinLayout layout = *LinLayoutOfType(type_);
  const std::string_view rec(bytes_.data() + (r - 1) * record_length_, static_cast<std::size_t>(record_length_));
  const LinRecord d = DecodeLinRecord(layout, rec);
  ListLine l;
  l.wavelength = d.wavelength;
  if (type_ == "RV" || type_ == "MAGNIT") {
    l.filter_name = d.name;
    l.table_name = d.name;
    l.label = d.name + " " + wave_text(d.wavelength);
  } else if (type_ == "DISPERS!") {
    l.filter_name = d.name;
    l.table_name = d.name + text::signed_text(d.value, text::FloatWidth::Single);
    l.label = d.name + value_text(d.value) + " " + wave_text(d.wavelength);
  } else {
    // The filter is compared with these four characters at most, so a longer filter text matches
    // no line of these types.
    const std::string name = d.name.substr(0, 4);
    l.filter_name = name;
    l.table_name = name;
    l.label = name + " " + wave_text(d.wavelength);
    if (type_ == "WIDTHNEW") l.label += " " + value_text(d.value);
  }
  return l;
}

void LineListReader::visit(int32_t& start, double xLow, double xHigh,
                           const std::function<void(const ListLine&)>& fn) const {
  if (!ok_ || xLow <= 0.0 || xHigh <= 0.0) return;
  if (type_ == "SIMPLE") {
    for (const std::string& item : plain_items(bytes_)) {
      const ListLine l = plain_line(item);
      if (l.wavelength > xHigh) break;
      if (xLow < l.wavelength && l.wavelength < xHigh) fn(l);
    }
    return;
  }
  const int64_t R = record_count_;
  const int64_t D = first_record_;
  if (R < D) return;
  if (start < D || start > R) start = -1;  // a cached record outside the data is searched again
  if (start == -1) {
    int64_t S = D;
    if (index_offset_ >= 0) {
      // The entry is a record number to start searching from. One beyond the last record falls
      // back to the first data record, not the last, so a bad index costs a longer search instead
      // of hiding lines.
      S = read_i32(bytes_, static_cast<std::size_t>(index_offset_ + 4 * StartIndexEntry(xLow)));
      if (S < D) S = D;
      if (S > R) S = D;
    }
    // A range wholly before or after the searched records ends here with start still -1, so the
    // next call searches again.
    if (wavelength_of(S) > xHigh) return;
    if (wavelength_of(R) < xLow) return;
    for (int64_t i = S; i <= R; ++i) {
      const double wl = wavelength_of(i);
      if (wl > xHigh) return;
      if (xLow < wl && wl < xHigh) {
        start = static_cast<int32_t>(i);
        break;
      }
    }
    if (start == -1) return;
  }
  // With a cached start the view may have moved right since the search: a record found for 5000
  // and a view from 5200 means the lines between are decoded and skipped, hence the second test
  // against xLow.
  for (int64_t r = start; r <= R; ++r) {
    const ListLine l = decode(r);
    if (l.wavelength > xHigh) break;
    if (xLow < l.wavelength && l.wavelength < xHigh) fn(l);
  }
}

std::string DrawIdentificationLabels(platform::Canvas& c, CommonWindowRecord& w, std::vector<PlotText>* texts) {
  LineListReader reader(w.LabelFile);
  if (!reader.ok()) {
    w.LabelFile.clear();
    return {};
  }
  // The cached first record holds only for views that do not start further left than the one it was found for.
  if (w.RefreshLabels != -1 && w.ViewXMin < w.RefreshLabelsXLow) w.RefreshLabels = -1;
  // Taken after the reset above, so a difference after the walk means a new search. Cache found at
  // 5000, view from 4800: reset, found again, lower X becomes 4800. View from 5100: record
  // unchanged, lower X stays 5000, and moving back to 5050 needs no search.
  const int32_t before = w.RefreshLabels;
  const platform::Rgb blue = platform::kStandardPalette[1];
  const platform::Rgb grey = platform::kStandardPalette[7];
  const std::string filter = w.LabelFilter;
  c.set_fore_colour(blue);
  reader.visit(w.RefreshLabels, w.ViewXMin, w.ViewXMax, [&](const ListLine& l) {
    // A case-sensitive search for part of the name. It runs after visit has chosen the start
    // record, so the cache stays valid when the filter changes.
    if (!filter.empty() && l.filter_name.find(filter) == std::string::npos) return;
    c.set_line_style(platform::LineStyle::Dot);
    c.line(l.wavelength, w.ViewYMin, l.wavelength, w.ViewYMax, grey);
    c.set_line_style(platform::LineStyle::Solid);
    c.move_to(l.wavelength, w.ViewYMin);
    PrintRotatedText(90, c, "Arial", 9, l.label);
    if (texts) texts->push_back({l.label, l.wavelength, w.ViewYMin});
  });
  if (w.RefreshLabels != before) w.RefreshLabelsXLow = w.ViewXMin;
  c.set_line_style(platform::LineStyle::Solid);
  c.set_fore_colour(platform::kStandardPalette[0]);
  return reader.type();
}

// Uses the same cache as the drawing but ignores LabelFilter, and leaves LabelFile as it is when
// the file can't be read. With lines_so_far 5 the first row is number 6.
std::vector<TemplateLineRow> FillTemplateLineTable(CommonWindowRecord& w, int32_t lines_so_far,
                                                   const std::string& intensity, const std::string& fwhm,
                                                   bool absorption) {
  std::vector<TemplateLineRow> rows;
  LineListReader reader(w.LabelFile);
  if (!reader.ok()) return rows;
  if (w.RefreshLabels != -1 && w.ViewXMin < w.RefreshLabelsXLow) w.RefreshLabels = -1;
  const int32_t before = w.RefreshLabels;
  int32_t count = lines_so_far;
  reader.visit(w.RefreshLabels, w.ViewXMin, w.ViewXMax, [&](const ListLine& l) {
    ++count;
    rows.push_back({count, wave_text(l.wavelength), intensity, fwhm, absorption ? "-1" : "1", l.table_name});
  });
  if (w.RefreshLabels != before) w.RefreshLabelsXLow = w.ViewXMin;
  return rows;
}

}  // namespace telk::specbench

// Identification labels of a Common window: a list file (every binary LIN layout, or a plain text list) is read
// again at every drawing, from a cached record on, and each line strictly inside the shown X range is marked by a
// dotted vertical line and a label reading upward. The same walk fills the line table of the RV template window.
//
// The binary records are decoded by the spectrum window's LIN loader (backend/line_lists.hpp); this reader adds the
// per-thousand-Angstrom start index, the cached first record and the plain-list walk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

struct CommonWindowRecord;

// One line of a list as the Common window shows it.
struct ListLine {
  double wavelength = 0.0;  // Angstrom
  std::string label;        // the label text
  std::string filter_name;  // the text the filter is looked for in
  std::string table_name;   // column 5 of the RV template table
};

class LineListReader {
 public:
  // Reads the file; a missing or unreadable file gives a reader whose ok() is false.
  explicit LineListReader(const std::string& path);
  bool ok() const { return ok_; }
  const std::string& type() const { return type_; }  // "WIDTH", ..., "SIMPLE"

  // Visits the lines with xLow < wavelength < xHigh in file order, starting from record `start` (-1: searched and
  // stored in `start`); the walk ends at the first line above xHigh. Nothing is visited when xLow or xHigh is 0 or
  // below. Plain lists are read from their first item and leave `start` alone.
  void visit(int32_t& start, double xLow, double xHigh, const std::function<void(const ListLine&)>& fn) const;

  // Number of whole records of a binary list (a cut last record is not counted).
  int64_t record_count() const { return record_count_; }

 private:
  ListLine decode(int64_t r) const;
  double wavelength_of(int64_t r) const;
  bool ok_ = false;
  std::string type_;
  std::string bytes_;
  int32_t record_length_ = 0;
  int32_t first_record_ = 0;
  int32_t index_offset_ = -1;  // byte offset of start-index entry 0; -1: no index
  int64_t record_count_ = 0;
};

// The thousands of Angstrom that pick the start-index entry: round(xLow) \ 1000, held to 1..9.
int StartIndexEntry(double xLow);

// DrawIdentificationLabels - the labels of window `w`'s list over its shown range; uses and updates the cache
// RefreshLabels (a drawing whose lower X is below the one the cache was found for searches again). Returns the
// list's type word; a missing file empties LabelFile and returns "". Label texts and their anchors go to `texts`.
struct PlotText;
std::string DrawIdentificationLabels(platform::Canvas& canvas, CommonWindowRecord& w,
                                     std::vector<PlotText>* texts);

// One row of the RV template window's line table.
struct TemplateLineRow {
  int32_t number = 0;
  std::string wavelength, intensity, fwhm, sign, name;
};
// FillTemplateLineTable - the rows for the lines of window `w`'s list inside its shown X range, numbered on from
// `lines_so_far`; `intensity` and `fwhm` are the window's boxes, `absorption` its first option.
std::vector<TemplateLineRow> FillTemplateLineTable(CommonWindowRecord& w, int32_t lines_so_far,
                                                   const std::string& intensity, const std::string& fwhm,
                                                   bool absorption);

}  // namespace telk::specbench

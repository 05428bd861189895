// The cut-edges file of telk20t: one record a line, "order, pixel, "spectrum path"". A negative pixel -p cuts an
// order from its first pixel to pixel p, a positive pixel p from p to its last pixel. Applying a file replays the
// cuts on a spectrum in memory; the spectrum's files are not changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace telk::specbench {

struct SpectrumRecord;

// ApplyCutEdgesFile - replays the records of `path` on `record`, in file order
// Each cut fills its pixels with the order's intensity at pixel |p|, or with the continuum level rounded to an
// integer when the order is marked as divided by its continuum. Records whose order is outside 1..OrderCount or
// whose |p| is below 1 or not below NAXIS1 are passed over; so are lines that do not start with two numbers. An
// empty file is deleted and changes nothing. Every order cut is marked not saved. Returns the number of records
// applied. Each record passed over for its order or pixel (one that is no pixel of any order, say -1e30) and an
// unreadable file are told to `note`, if given, one line each.
using CutNote = std::function<void(const std::string&)>;
int ApplyCutEdgesFile(SpectrumRecord& record, const std::filesystem::path& path, const CutNote& note = {});

// CutOrderEdge - one cut as a record of the file describes it: pixel -p cuts pixels 1..p of `order`, pixel p
// pixels p..NAXIS1, all taking the fill of ApplyCutEdgesFile (the intensity at p, or the rounded continuum level
// of a divided order). False, nothing changed, when the order is outside 1..OrderCount or |p| outside
// 1..NAXIS1 - 1; a cut order is marked not saved.
bool CutOrderEdge(SpectrumRecord& record, int64_t order, int64_t pixel);

// The name of the file telk20t's spectrum window records its cuts in, beside the program.
inline constexpr const char* kCutEdgesRecordFile = "telk20t_cut.cut";

// CutEdgesRecordLine - one record as it is written: order, pixel (negative for a cut from the order's first
// pixel) and the spectrum's path in double quotes, separated by commas, ending in CR LF.
std::string CutEdgesRecordLine(int order, int32_t pixel, const std::string& spectrum_path);

// One cut as the cut-edges file records it: -p cuts pixels 1..p, p cuts p..NAXIS1.
struct EdgeCut {
  int16_t order = 0;
  int32_t pixel = 0;
};

// RecordCutEdges - telk20t's record of its cuts: each cut appended, in order, to kCutEdgesRecordFile beside the
// program. Stops at the first failed write and returns it.
Result RecordCutEdges(const std::vector<EdgeCut>& cuts, const std::string& spectrum_path);

// AppendCutEdgesRecord - appends CutEdgesRecordLine to `path`, creating the file when it is missing.
Result AppendCutEdgesRecord(const std::filesystem::path& path, int order, int32_t pixel,
                            const std::string& spectrum_path);

}  // namespace telk::specbench

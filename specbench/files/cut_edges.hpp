// The cut-edges file of telk20t: one record a line, "order, pixel, "spectrum path"". A negative pixel -p cuts an
// order from its first pixel to pixel p, a positive pixel p from p to its last pixel. Applying a file replays the
// cuts on a spectrum in memory; the spectrum's files are not changed.
#pragma once

#include <filesystem>

namespace telk::specbench {

struct SpectrumRecord;

// ApplyCutEdgesFile - replays the records of `path` on `record`, in file order
// Each cut fills its pixels with the order's intensity at pixel |p|, or with the continuum level rounded to an
// integer when the order is marked as divided by its continuum. Records whose order is outside 1..OrderCount or
// whose |p| is below 1 or not below NAXIS1 are passed over; so are lines that do not start with two numbers. An
// empty file is deleted and changes nothing. Returns the number of records applied.
int ApplyCutEdgesFile(SpectrumRecord& record, const std::filesystem::path& path);

}  // namespace telk::specbench

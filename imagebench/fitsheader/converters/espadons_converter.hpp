// The ESPaDOnS table converter: a product whose data unit holds its table columns as image rows (COLn cards
// name them; the wavelength column runs through all echelle orders, each order beginning where the wavelength
// drops back) becomes the suite's 2-D spectrum: every order resampled by a natural cubic spline onto P regular
// points (P: the last order's point count), with multispec wavelength cards or an FDS file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "imagebench/fitsheader/fits_module.hpp"

namespace telk::imagebench::converters {

// One order of the wavelength column.
struct EspadonsOrder {
  std::int32_t first = 0;  // first and last point index (1-based)
  std::int32_t last = 0;
  float first_wavelength = 0;
  float last_wavelength = 0;
  std::int32_t count = 0;
};

// SplitEspadonsOrders - the orders of a wavelength column (w[0] is point 1): a new order begins where the
// wavelength drops; past 10 orders, once three orders in a row have the same count L, a run of L points is
// closed as an order even without a drop. The header announced `announced` orders (M0): a split into fewer
// than M0 or more than M0 + 1 orders, M0 = 0, or an order of fewer than 2 points is refused (the message says
// which). Returns the orders; P is the last one's count.
ResultOf<std::vector<EspadonsOrder>> SplitEspadonsOrders(const std::vector<float>& w, int announced);

// FilterEspadonsHeader - the output's header from the input's header bytes: EXPTIME, MJD-OBS, DATE-OBS and
// TIME-OBS from their "1" forms and without quotes; the COLn cards of the two chosen columns kept as
// "TELK-COLn ...", the other COLn cards dropped (k <= column_count); "COMMENT Order #" cards dropped; padded to
// whole blocks.
std::string FilterEspadonsHeader(const std::string& header, int wave_column, int intensity_column, int column_count);

struct EspadonsRequest {
  std::filesystem::path input;
  std::int32_t header_bytes = 0;  // the input's header length
  std::string prefix = "a";
  int wave_column = 1;
  int intensity_column = 2;
  std::string object;  // as ReadFitsHeaderInfo returned them
  std::string date;
  bool write_text = false;
  double factor = 10.0;  // wavelengths x factor (nm -> A)
};

struct EspadonsOutcome {
  bool converted = false;
  std::string skipped;            // the report line when not converted
  std::filesystem::path output;
  bool fds = false;               // the wavelengths went to an FDS file
};

// ConvertEspadonsTable - one file, described by `table` (EspadonsTableInfo of this file).
EspadonsOutcome ConvertEspadonsTable(FitsModule& module, const EspadonsRequest& request,
                                     const EspadonsTableDescription& table);

}  // namespace telk::imagebench::converters

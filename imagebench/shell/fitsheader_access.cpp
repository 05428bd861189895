#include "imagebench/shell/fitsheader_access.hpp"

#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "imagebench/fitsheader/fits_module.hpp"

namespace telk::imagebench {

HeaderFacts FitsHeaderAccess::read(const std::filesystem::path& path) {
  HeaderFacts f;
  std::int16_t ok = 0;
  std::int32_t header_length = 0, naxis1 = 0, naxis2 = 0;
  std::string object, date, time;
  std::int16_t bitpix = 0;
  double bscale = 1, bzero = 0, exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
  module_.ReadFitsHeaderInfo(ok, path, header_length, naxis1, naxis2, object, date, bitpix, bscale, bzero, exposure,
                             time, jd, crval1, cdelt1);
  f.accepted = ok == 1 && header_length > 0;
  f.header_length = f.accepted ? header_length : 0;
  f.naxis1 = naxis1;
  f.naxis2 = naxis2;
  f.object = object.empty() ? "NoName" : object;
  f.date_obs = date;
  f.bitpix = bitpix;
  f.bscale = bscale == 0 ? 1 : bscale;
  f.bzero = bzero;
  f.exptime_s = exposure;
  f.ut = time;
  f.jd = jd;
  f.crval1 = crval1;
  f.cdelt1 = cdelt1;
  return f;
}

bool FitsHeaderAccess::set_keyword(const std::filesystem::path& path, const std::string& keyword,
                                   const std::string& value, bool quoted) {
  std::uint8_t status = 1;
  std::int32_t header_length = 0;
  SetFitsKeyword(status, keyword, value, quoted ? 1 : 0, path, header_length);
  return status != 0;
}

PickedHeader FitsPickerHeaders::read(const std::filesystem::path& path, const std::string& job) {
  PickedHeader h;
  std::int16_t ok = 0;
  std::int32_t header_length = 0, naxis1 = 0, naxis2 = 0;
  std::string object, date, time;
  std::int16_t bitpix = 0;
  double bscale = 1, bzero = 0, exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
  const std::string kept = module_.ChosenFilesJob;
  module_.ChosenFilesJob = job;
  module_.ReadFitsHeaderInfo(ok, path, header_length, naxis1, naxis2, object, date, bitpix, bscale, bzero, exposure,
                             time, jd, crval1, cdelt1);
  module_.ChosenFilesJob = kept;
  h.accepted = ok != 0 && header_length > 0;
  h.header_length = header_length;
  h.naxis1 = naxis1;
  h.naxis2 = naxis2;
  h.object = object.empty() ? "NoName" : object;
  h.bitpix = bitpix;
  h.bscale = bscale == 0 ? 1 : bscale;
  h.bzero = bzero;
  h.binary_table = module_.BintableLayout.found == "TRUE";
  h.text_table = module_.EspadonsTableInfo.found == "TRUE";
  return h;
}

}  // namespace telk::imagebench

/*
 * Adapts the module's ReadFitsHeaderInfo to the shell's two header interfaces. Both readers go
 * through read_raw() and translate its result: one accepts only image headers and finds a reason
 * for refused FITS files, the other also accepts binary tables and picks up flags from the module.
 * The module is shared, so its message sink or job text is changed only around a read and then put
 * back.
 */
#include "imagebench/shell/fitsheader_access.hpp"

#include "common/fits_content.hpp"
#include "common/fits_header.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "imagebench/fitsheader/fits_module.hpp"

namespace telk::imagebench {

namespace {

// Everything ReadFitsHeaderInfo hands back, as it hands it back (ok is 1 for an image header, -1 for a
// binary-table extension, 0 for a refusal).
struct RawHeader {
  std::int16_t ok = 0;
  std::int32_t header_length = 0, naxis1 = 0, naxis2 = 0;
  std::string object, date, time;
  std::int16_t bitpix = 0;
  double bscale = 1, bzero = 0, exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
};

RawHeader read_raw(FitsModule& module, const std::filesystem::path& path) {
  RawHeader r;
  module.ReadFitsHeaderInfo(r.ok, path, r.header_length, r.naxis1, r.naxis2, r.object, r.date, r.bitpix, r.bscale,
                            r.bzero, r.exposure, r.time, r.jd, r.crval1, r.cdelt1);
  return r;
}

// The module's messages go to `into` while the object lives.
class GatheredMessages {
 public:
  // exchange_message_sink hands back the former sink, which the destructor reinstalls even when
  // the read throws. The new sink refers to `into`, so that list must outlive this object.
  GatheredMessages(FitsModule& module, std::vector<std::string>& into)
      : module_(module),
        kept_(module.exchange_message_sink([&into](std::string_view text) { into.emplace_back(text); })) {}
  ~GatheredMessages() { module_.exchange_message_sink(std::move(kept_)); }
  GatheredMessages(const GatheredMessages&) = delete;
  GatheredMessages& operator=(const GatheredMessages&) = delete;

 private:
  FitsModule& module_;
  ShowMessage kept_;
};

}  // namespace

HeaderFacts FitsHeaderAccess::read(const std::filesystem::path& path) {
  HeaderFacts f;
  // The reader's messages are gathered: for a FITS file that holds no image, one message says what it holds.
  RawHeader r;
  {
    // The inner block ends the redirection directly after the read, before the file is examined
    // further.
    const GatheredMessages gathered(module_, f.messages);
    r = read_raw(module_, path);
  }
  f.accepted = r.ok == 1 && r.header_length > 0;
  // Two cases need a second look: an accepted image with an axis below 1, and a refused file that
  // still has a header. A refused file with length 0 has no FITS header and gets no refusal text.
  if (f.accepted ? r.naxis1 < 1 || r.naxis2 < 1 : r.header_length > 0) {
    const fits::HeaderCards primary = fits::read_header(path);
    if (std::string held = fits::describe_missing_primary_image(path, primary); !held.empty()) {
      f.accepted = false;
      f.refusal = path.string() + ": " + held;
    } else if (!f.accepted && primary.ok()) {
      f.refusal = path.string() + ": the header gives no BITPIX, NAXIS1 and NAXIS2 of an image";
    }
  }
  // A refused file reports length 0 whatever the reader found; the other values are passed on as
  // read.
  f.header_length = f.accepted ? r.header_length : 0;
  f.naxis1 = r.naxis1;
  f.naxis2 = r.naxis2;
  f.object = r.object.empty() ? "NoName" : r.object;
  f.date_obs = r.date;
  f.bitpix = r.bitpix;
  f.bscale = r.bscale == 0 ? 1 : r.bscale;
  f.bzero = r.bzero;
  f.exptime_s = r.exposure;
  f.ut = r.time;
  f.jd = r.jd;
  f.crval1 = r.crval1;
  f.cdelt1 = r.cdelt1;
  return f;
}

bool FitsHeaderAccess::set_keyword(const std::filesystem::path& path, const std::string& keyword,
                                   const std::string& value, bool quoted) {
  const PairRewrite held(path);
  // SetFitsKeyword reports through `status`, where 0 means failure; the new header length it also
  // returns is not passed on.
  std::uint8_t status = 1;
  std::int32_t header_length = 0;
  SetFitsKeyword(held, status, keyword, value, quoted ? 1 : 0, path, header_length);
  return status != 0;
}

PickedHeader FitsPickerHeaders::read(const std::filesystem::path& path, const std::string& job) {
  // The job text is put back after the read because other tools use the same module.
  const std::string kept = module_.ChosenFilesJob;
  module_.ChosenFilesJob = job;
  const RawHeader r = read_raw(module_, path);
  module_.ChosenFilesJob = kept;
  PickedHeader h;
  h.accepted = r.ok != 0 && r.header_length > 0;  // binary-table extensions (ok -1) too
  h.header_length = r.header_length;
  h.naxis1 = r.naxis1;
  h.naxis2 = r.naxis2;
  h.object = r.object.empty() ? "NoName" : r.object;
  h.bitpix = r.bitpix;
  h.bscale = r.bscale == 0 ? 1 : r.bscale;
  h.bzero = r.bzero;
  // These flags belong to the module's last read, so they are taken before another read can
  // replace them.
  h.binary_table = module_.BintableLayout.found == "TRUE";
  h.text_table = module_.EspadonsTableInfo.found == "TRUE";
  return h;
}

}  // namespace telk::imagebench

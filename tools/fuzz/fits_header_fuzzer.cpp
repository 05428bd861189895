// FITS headers: the card-block reader of common/ (in memory and from a file), its keyword look-ups and card
// removers, and the image workbench's header readers, on any file.
// Input: a flag byte, a byte choosing the file reader, a keyword up to "\n", then the file.
#include <cstdint>
#include <string>

#include "common/fits_header.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const uint8_t reader = in.byte() % 4;  // one file reader per input keeps the runs fast
  const std::string keyword(in.until('\n'));
  const std::string bytes(in.rest());

  fits::HeaderReadOptions options;
  options.require_simple = (flags & 1) != 0;
  options.end_ignore_case = (flags & 2) != 0;
  const fits::HeaderCards h = fits::parse_header(bytes, options);
  for (const auto& card : h.cards) TELK_FUZZ_CHECK(card.size() == 80);
  if (h.ok()) {
    TELK_FUZZ_CHECK(h.end_card >= 1 && h.end_card <= static_cast<int>(h.cards.size()));
    TELK_FUZZ_CHECK(h.header_length() % 2880 == 0 && h.header_length() >= 80LL * h.end_card);
    TELK_FUZZ_CHECK(h.first_blank_card == 0 || h.first_blank_card < h.end_card);
  }
  const int found = h.find(keyword);
  TELK_FUZZ_CHECK(found >= 0 && found <= static_cast<int>(h.cards.size()));
  for (int n : h.find_all(keyword)) TELK_FUZZ_CHECK(n >= 1 && n <= static_cast<int>(h.cards.size()));
  (void)h.number(keyword);
  (void)h.quoted(keyword);

  // The card remover ends the header with the block of its END card, never longer than it was; the blanker keeps
  // the header's length.
  const auto chosen = [&](std::string_view k) { return k == keyword || (flags & 4) != 0; };
  // Only a header whose blocks the input holds whole: a shorter one ends inside its last block, and the remover
  // rightly gives that block whole.
  if (h.ok() && h.header_length() <= static_cast<int64_t>(bytes.size())) {
    const std::string header = bytes.substr(0, static_cast<size_t>(h.header_length()));
    const std::string dropped = fits::without_cards(header, chosen);
    TELK_FUZZ_CHECK(dropped.size() <= header.size() && dropped.size() % 2880 == 0);
    if (!options.end_ignore_case) {
      const fits::HeaderCards d = fits::parse_header(dropped, {.require_simple = false});
      TELK_FUZZ_CHECK(d.ok() && d.header_length() == static_cast<int64_t>(dropped.size()));
    }
    std::string blanked = header;
    fits::blank_out_cards(blanked, chosen);
    TELK_FUZZ_CHECK(blanked.size() == header.size());
  }

  // The same bytes as a file, through one of the readers of a file's header.
  const auto path = fuzz::scratch_file("frame.fits", bytes);
  imagebench::FitsModule module([](std::string_view) {});
  int16_t bitpix = 0;
  int32_t header_length = 0, naxis1 = 0, naxis2 = 0;
  std::string object, fds;
  double bscale = 0, bzero = 0;
  switch (reader) {
    case 0: {
      const fits::HeaderCards from_file = fits::read_header(path, flags >> 4, options);
      if (flags >> 4 == 0) TELK_FUZZ_CHECK(from_file.status == h.status && from_file.cards == h.cards);
      break;
    }
    case 1: {
      int16_t ok = 0;
      std::string date, time;
      double exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
      module.ChosenFilesJob = (flags & 8) != 0 ? "AVERAGE" : "";
      module.ReadFitsHeaderInfo(ok, path, header_length, naxis1, naxis2, object, date, bitpix, bscale, bzero,
                                exposure, time, jd, crval1, cdelt1);
      double mjd = 0;
      imagebench::DateTimeToMjd(mjd, date, time);
      break;
    }
    case 2: {
      uint8_t ok = 0, naxis3 = 0;
      std::string ref_shift;
      double helio = 0, lsr = 0, jd_obs = 0, hjd_obs = 0, resvel = 0, rv_shift = 0;
      module.getFitsHeaderInfo(ok, path, header_length, naxis1, naxis2, naxis3, object, fds, bitpix, bscale, bzero,
                               helio, lsr, jd_obs, hjd_obs, resvel, rv_shift, ref_shift);
      break;
    }
    default: {
      int16_t found_keyword = 0;
      double value = 0;
      imagebench::ReadFitsKeywordValue(found_keyword, path, keyword, value);
      (void)imagebench::FindCardValueInRange(path, flags % 100, static_cast<int32_t>(bytes.size()), keyword,
                                             flags & 1);
    }
  }
  return 0;
}

// What a FITS file holds when its primary header gives no array of pixels, told in words for the message that
// refuses it. Both workbenches show images and spectra from the primary array only; files written by other
// software often keep their data elsewhere (extensions, tables, tile-compressed images, random groups) or have no
// data at all, and the user needs to hear which of these a refused file is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fits_header.hpp"

namespace telk::fits {

// The kinds of extension a reader meets: XTENSION, and for a binary table whether it holds an image stored as
// compressed tiles (ZIMAGE = T).
enum class ExtensionKind { Image, CompressedImage, BinaryTable, AsciiTable, Other };

// extension_kind - what an extension header describes
// Given:   extension  a header whose first card is XTENSION
// Returns: Image ('IMAGE'), CompressedImage ('BINTABLE' with ZIMAGE = T), BinaryTable (other 'BINTABLE'),
//          AsciiTable ('TABLE'), Other (anything else, 'A3DTABLE' and 'FOREIGN' among them)
ExtensionKind extension_kind(const HeaderCards& extension);

// holds_random_groups - GROUPS = T with NAXIS1 = 0: a random-groups array, which holds no image
bool holds_random_groups(const HeaderCards& header);

// data_unit_bytes - bytes of the data unit a header describes, its padding left out
// Returns: |BITPIX| / 8 x GCOUNT x (PCOUNT + NAXIS1 x ... x NAXISn), NAXIS1 left out of the product for random
//          groups, the product 0 when NAXIS = 0 (PCOUNT 0 and GCOUNT 1 when absent); nothing when a size is
//          missing or not sane (BITPIX not one of FITS's six values, NAXIS beyond 999, a negative size, more than
//          2^59 bytes)
std::optional<int64_t> data_unit_bytes(const HeaderCards& header);

// describe_missing_primary_image - why the primary header describes no pixels to show
// Given:   path     the file (its extensions are looked at when the primary array is empty)
//          primary  its primary header as read_header read it
// Returns: "" when the header was not read (the reader's own status tells why) or describes an array of pixels:
//          NAXIS >= 1, a card for every NAXISn and each of them >= 1, no random groups. Otherwise one of:
//            "random groups (GROUPS = T, NAXIS1 = 0), not an image"
//            "a header without data (NAXIS = 0) and without extensions: there is nothing to show"
//            "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: " and the
//              extensions, each as "<n> IMAGE '<EXTNAME>' <NAXIS1> x <NAXIS2>" (or "without data"),
//              "<n> BINTABLE '<EXTNAME>' (a table)", "<n> TABLE ... (a table)" or
//              "<n> tile-compressed image '<EXTNAME>' <ZNAXIS1> x <ZNAXIS2>", joined by ", " (the name only when
//              the extension has one; at most 20 listed, then ", ...")
//            "the header has no NAXIS card: the size of the array is unknown"
//            "NAXIS = 2 but no NAXIS2 card: the size of the array is unknown"
//            "NAXIS1 = 0: no pixels" (the first axis below 1)
//          The text names no file: callers put the path in front.
std::string describe_missing_primary_image(const std::filesystem::path& path, const HeaderCards& primary);

// units_behind_primary - the units behind the primary unit of a file held whole in `content` (its extensions,
// header and data as they are), for a writer that rewrites the primary unit and must carry them over
// Given:   header_length  bytes of the primary header (whole blocks); data_bytes  its data unit, padding left out
// Returns: everything after the data unit padded to whole blocks; empty when nothing follows.
std::string units_behind_primary(std::string_view content, uint64_t header_length, uint64_t data_bytes);

}  // namespace telk::fits

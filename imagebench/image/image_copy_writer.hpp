// Copies of the loaded image with new data (Save Image as, the normalised aperture image, the cleaned and the
// bad-pixel images): the loaded file's header with a few number cards changed, the data in the file's own
// orientation, big-endian unless the user asked for little-endian data, and the data unit padded to a whole block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::imagebench {

// CopyHeaderFor - the header of a copy with other data
// Given:    header    the loaded file's header bytes (its END card within them)
//           numbers   (keyword, number text) pairs: BITPIX must be in the header; any other keyword is changed
//                     where the header has it and left out where it has not
// Returns:  the header of the same length, the cards changed in place; BLANK (the null value of integer data),
//           CHECKSUM and DATASUM (which describe the old data) turned into blank cards, so every other card keeps
//           its place; a failure when the header has no END card or no BITPIX card.
ResultOf<std::string> CopyHeaderFor(std::string header,
                                    const std::vector<std::pair<std::string_view, std::string_view>>& numbers);

// The pixels of the image in memory as 32-bit floats in the file's orientation: transposed back when the image
// was read transposed (so the file's first axis is the image's row index again), each value stored as
// (value - bzero) / bscale, big-endian when `big_endian`.
std::string EncodeFloatPixels(const Matrix<float>& pixels, bool transposed, double bzero, double bscale,
                              bool big_endian);

// The same for one byte per pixel (a mask of 0 and 1).
std::string EncodeBytePixels(const Matrix<std::uint8_t>& pixels, bool transposed);

// WriteImageFile - header and data written whole through a temporary file, the data unit padded with zeros to a
// multiple of 2880 bytes; an older file of that name is replaced only by the complete new one. Under `held`, the
// PairRewrite of the target (any FITS file may be a spectrum), held by the caller from before it read what it
// writes to this call's end: a write without it does not compile; one that is not held writes nothing. Through the
// one output path (commit_output).
Result WriteImageFile(const PairRewrite& held, const std::filesystem::path& target, std::string_view header,
                      std::string_view data);

}  // namespace telk::imagebench

// PrepareWorkshop - turns the chosen files into the workshop's records: a cross-cut profile of every image at one
// column and the seven limits of every order at every column, read from the image's IRAF aperture database.
//
// Files are dropped from `chosen` (which stays parallel to the records) when their NAXIS1 or NAXIS2 differs from
// the first file's, when their path does not begin with the first file's folder (compared as stored), or when
// the image cannot be read (named in the outcome's messages). The first file stays unless it cannot be read.
// A database "ap<stem>" missing beside an image whose database file name begins "apns" is taken from "ap" +
// the rest of the name when that exists: it is copied to the image's own database path and the record is marked
// changed. A database that cannot be read leaves the record without orders and is named in the messages.
#pragma once

#include <string>
#include <vector>

#include "imagebench/apertures/workshop_records.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"

namespace telk::platform {
class Progress;
}

namespace telk::apertures {

struct PrepareChoices {
  bool native_fits = true;             // "Native FITS": the data are big-endian (byte-swapped on this machine)
  bool rotate = false;                 // "Rotate": the image is turned by 90 degrees when read
  std::string cross_cut_text = "CENTER";  // "Crosscut position"
};

struct PrepareOutcome {
  int count_at_load = 0;
  std::string stage1_caption;          // "Stage 1: n out of m are selected"
  std::string stage2_caption;
  std::vector<std::string> messages;   // files dropped because they cannot be read, databases not read
};

// The cross-cut column for the text of "Crosscut position": "CENTER" (exactly) or a number not strictly between
// 0 and `columns` gives columns / 2 rounded half to even; otherwise the number rounded half to even.
int CrossCutColumn(const std::string& text, int columns);

// The refusal of a "Crosscut position" whose number, rounded half to even, lies outside 1..columns - 1
// ("Crosscut position must be in range 1-2047"): the dialog shows it and stays open. Empty for "CENTER", for a
// text without a leading number (both give the centre) and for a column inside.
std::string CrossCutRefusal(const std::string& text, int columns);

// The number of columns of the cross cut: the first file's NAXIS1, or its NAXIS2 when the images are rotated.
int PreparedColumns(const imagebench::ChosenFiles& chosen, bool rotate);

// "Prepare Data for n images"
std::string PrepareCaption(int count);

PrepareOutcome PrepareWorkshop(imagebench::ChosenFiles& chosen, const PrepareChoices& choices, WorkshopGroup& group,
                               platform::Progress* progress = nullptr);

}  // namespace telk::apertures

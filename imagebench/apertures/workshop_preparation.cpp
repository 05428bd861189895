// The workshop's data preparation: see workshop_preparation.hpp.
#include "imagebench/apertures/workshop_preparation.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/shell/shell_helpers.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::apertures {

// Turns the chosen image files into workshop records. The list is first cut to images of the first
// file's size and folder. Then one loop reads the remaining files, takes a profile from each at a
// common column and loads its aperture limits. That column is settled before the loop from the
// size of the first file, so the profiles can be compared and share one maximum. A file that
// cannot be used is erased inside the loop without adding a record, which keeps record i beside
// entry i of the list.
int CrossCutColumn(const std::string& text, int columns) {
  // Half to even: 5 columns give 2.5 and so 2, while 7 give 3.5 and so 4.
  const int centre = static_cast<int>(text::round_half_even(columns / 2.0));
  if (text == "CENTER") return centre;
  const double v = text::leading_number(text);
  const std::int64_t n = text::round_half_even(v);
  // The test is on the rounded number: with 2048 columns "2047.4" gives 2047 and is kept, "2047.6"
  // gives 2048 and falls back to 1024, and "0.5" rounds to 0 and falls back too.
  if (n <= 0 || n >= columns) return centre;
  return static_cast<int>(n);
}

// Rounds just as CrossCutColumn does, so the numbers refused here are those it would silently
// replace by the centre. The two ranges must be changed together.
std::string CrossCutRefusal(const std::string& text, int columns) {
  if (text == "CENTER" || !text::has_leading_number(text)) return {};
  const std::int64_t n = text::round_half_even(text::leading_number(text));
  return text::OutOfRange("Crosscut position", static_cast<double>(n), 1, columns - 1);
}

int PreparedColumns(const imagebench::ChosenFiles& chosen, bool rotate) {
  if (chosen.files.empty()) return 0;
  return rotate ? chosen.files.front().naxis2 : chosen.files.front().naxis1;
}

std::string PrepareCaption(int count) { return "Prepare Data for " + text::integer_text(count) + " images"; }

namespace {

std::string stage_caption(int stage, int count, int at_load) {
  return "Stage " + text::integer_text(stage) + ": " + text::integer_text(count) + " out of " +
         text::integer_text(at_load) + " are selected";
}

}  // namespace

// Problems with single files or databases do not stop the run; they are collected in the messages.
// With no files it returns early, with both captions empty.
PrepareOutcome PrepareWorkshop(imagebench::ChosenFiles& chosen, const PrepareChoices& choices, WorkshopGroup& group,
                               platform::Progress* progress) {
  PrepareOutcome out;
  out.count_at_load = chosen.count();
  // Reset ahead of the empty check, so that records of an earlier run do not outlive a run without
  // files.
  group = WorkshopGroup{};
  auto& files = chosen.files;
  if (files.empty()) return out;

  // Sizes and folder of the first file.
  const auto first = files.front();
  // begin() + 1 exists because an empty list has already returned. The first file is the measure
  // for the others and is not tested itself.
  files.erase(std::remove_if(files.begin() + 1, files.end(),
                             [&](const imagebench::ChosenFile& f) {
                               return f.naxis1 != first.naxis1 || f.naxis2 != first.naxis2;
                             }),
              files.end());
  out.stage1_caption = stage_caption(1, chosen.count(), out.count_at_load);
  const std::size_t slash = first.path.rfind('/');
  // The slash stays at the end of the folder, so "/d/n1/" does not match "/d/n10/a.fits". A path
  // without a slash gives an empty folder, which matches every path.
  const std::string folder = slash == std::string::npos ? std::string() : first.path.substr(0, slash + 1);
  // This is a prefix test, so files in subfolders of the first file's folder pass as well.
  files.erase(std::remove_if(files.begin() + 1, files.end(),
                             [&](const imagebench::ChosenFile& f) { return f.path.compare(0, folder.size(), folder) != 0; }),
              files.end());
  out.stage2_caption = stage_caption(2, chosen.count(), out.count_at_load);

  // The profile runs along the axis that is not the columns: a 2048 x 1024 image has 2048 columns
  // and a profile of 1024, and the two swap when rotated.
  const int profile_length = choices.rotate ? first.naxis1 : first.naxis2;
  const int columns = PreparedColumns(chosen, choices.rotate);
  group.cross_cut_column = CrossCutColumn(choices.cross_cut_text, columns);
  group.rotated = choices.rotate;
  group.cross_cut_max = 0.0f;
  if (progress != nullptr) progress->begin("Prepare Data");

  imagebench::FitsImageReader reader;
  Matrix<float> pixels;
  // Fixed before the loop because erasing shrinks the list. `done` counts dropped files too, so
  // the last file still reports 100.
  const int total = chosen.count();
  int done = 0;
  for (auto it = files.begin(); it != files.end();) {
    ++done;
    if (progress != nullptr) progress->report(total > 0 ? done * 100 / total : 100, it->path);
    imagebench::FitsDataLayout layout;
    layout.header_length = it->header_length;
    layout.naxis1 = it->naxis1;
    layout.naxis2 = it->naxis2;
    layout.bitpix = static_cast<std::int16_t>(it->bitpix);
    layout.bscale = it->bscale;
    layout.bzero = it->bzero;
    std::int16_t n1 = 0, n2 = 0;
    std::string header;
    // The sizes returned by the read must agree with those worked out from the first file. A
    // mismatch is dropped even though the read succeeded, since the profile loop below relies on
    // these bounds.
    if (Result r = reader.ReadFitsImage(it->path, layout, choices.native_fits, choices.rotate, pixels, n1, n2, header);
        !r || n1 != columns || n2 != profile_length) {
      out.messages.push_back(it->path + ": " + (r ? std::string("the image has another size") : r.message()) +
                             " - the file is left out");
      // erase returns the next entry, so the iterator is not advanced again here.
      it = files.erase(it);
      continue;
    }
    WorkshopImageRecord rec;
    rec.rotated = choices.rotate;
    rec.native_fits = choices.native_fits;
    rec.columns = columns;
    rec.cross_cut.resize(static_cast<std::size_t>(profile_length));
    for (int y = 1; y <= profile_length; ++y) {
      // Pixels are addressed from 1, the profile from 0: row 1 goes to element 0.
      const float v = pixels(static_cast<std::size_t>(group.cross_cut_column), static_cast<std::size_t>(y));
      rec.cross_cut[static_cast<std::size_t>(y - 1)] = v;
      // The maximum starts at 0, so a profile without positive values keeps a maximum of 0.
      if (v > rec.cross_cut_max) rec.cross_cut_max = v;
    }
    group.cross_cut_max = std::max(group.cross_cut_max, rec.cross_cut_max);
    rec.database_path = orders::MakeApertureDatabasePath(it->path);
    // Taken before the read: a save later replaces only this version of the file (or its absence).
    rec.loaded = read_file_version(rec.database_path);
    if (imagebench::FileExists(rec.database_path)) {
      if (Result r = ReadWorkshopLimits(rec, choices.rotate); !r) out.messages.push_back(r.message());
    } else {
      // The database of the image whose stem lacks a leading "ns" ("nsobj" -> "obj"), only for a file name
      // that begins "apns".
      const std::size_t cut = rec.database_path.rfind('/');
      // "/d/apnsobj" splits into "/d/" and "apnsobj"; dropping four letters and putting "ap" in
      // front gives "/d/apobj".
      const std::string dir = cut == std::string::npos ? std::string() : rec.database_path.substr(0, cut + 1);
      const std::string name = cut == std::string::npos ? rec.database_path : rec.database_path.substr(cut + 1);
      if (name.rfind("apns", 0) == 0) {
        const std::string alternative = dir + "ap" + name.substr(4);
        if (imagebench::FileExists(alternative)) {
          std::error_code ec;
          std::filesystem::copy_file(alternative, rec.database_path, ec);
          if (ec) out.messages.push_back("cannot copy " + alternative + " to " + rec.database_path + ": " + ec.message());
          // Taken again because the copy has put a file where there was none; the version noted
          // earlier stands for its absence.
          rec.loaded = read_file_version(rec.database_path);
          // Read from the alternative, not from the copy, so a failed copy still yields the
          // orders.
          if (Result r = ReadWorkshopLimitsFrom(alternative, rec, choices.rotate); !r)
            out.messages.push_back(r.message());
          else
            rec.changed = rec.order_count > 0;
        }
      }
    }
    group.images.push_back(std::move(rec));
    ++it;
  }
  if (progress != nullptr) progress->end();
  return out;
}

}  // namespace telk::apertures

// The group statistics window: see group_statistics.hpp.
#include "imagebench/shell/group_statistics.hpp"

#include <algorithm>
#include <utility>

#include "common/number_text.hpp"
#include "common/parallel.hpp"
#include "imagebench/image/group_frame_reader.hpp"
#include "imagebench/image/image_edit_tools.hpp"
#include "imagebench/image/region_statistics.hpp"

namespace telk::imagebench {

namespace {

constexpr const char* kCrLf = "\r\n";

// Pads to five places so that the X and Y lines of a block align.
std::string corner(int v) { return text::right_align(text::signed_text(static_cast<std::int64_t>(v)), 5); }

}  // namespace

// The group, the module and the dialogs are held by reference and must outlive the form; the two
// read flags are copies, fixed for its lifetime.
GroupStatisticsForm::GroupStatisticsForm(const ChosenFiles& chosen, FitsModule& fits, platform::Dialogs& dialogs,
                                         bool swap_bytes, bool transpose, GroupStatisticsHooks hooks)
    : chosen_(chosen), fits_(fits), dialogs_(dialogs), swap_bytes_(swap_bytes), transpose_(transpose),
      hooks_(std::move(hooks)) {}

// Each corner is capped by the first file's size and then passes through change_corner(), so the
// rules for typed values apply too: x2 = 600 on a file 512 wide becomes 512. With an empty group
// the corner texts stay and the tree ends up empty.
void GroupStatisticsForm::load(const GainBox& box) {
  if (!chosen_.files.empty()) {
    const ChosenFile& first = chosen_.files.front();
    const int values[4] = {std::min(box.x1, static_cast<int>(first.naxis1)),
                           std::min(box.x2, static_cast<int>(first.naxis1)),
                           std::min(box.y1, static_cast<int>(first.naxis2)),
                           std::min(box.y2, static_cast<int>(first.naxis2))};
    for (int i = 0; i < 4; ++i) change_corner(i, text::integer_text(values[i]));
  }
  tree.clear();
  for (const ChosenFile& f : chosen_.files)
    tree.push_back({f.path,
                    {"Object: " + f.object, "H=" + text::general_text(f.header_length),
                     "X=" + text::general_text(f.naxis1), "Y=" + text::general_text(f.naxis2),
                     "BITPIX=" + text::general_text(f.bitpix), "BZERO=" + text::general_text(f.bzero),
                     "BSCALE=" + text::general_text(f.bscale)}});
}

// `index` must be 0 to 3. Without a file there is no size to limit against, so the text is kept as
// typed.
const std::string& GroupStatisticsForm::change_corner(int index, const std::string& typed) {
  std::string& box = corner_texts[static_cast<std::size_t>(index)];
  box = typed;
  if (chosen_.files.empty()) return box;
  const ChosenFile& first = chosen_.files.front();
  box = CornerBoxText(index, typed, first.naxis1, first.naxis2);
  return box;
}

int GroupStatisticsForm::run() {
  if (chosen_.files.empty()) return 0;
  const ChosenFile& first = chosen_.files.front();
  const auto [x1, x2, y1, y2] = ReadCornerBox(corner_texts, first.naxis1, first.naxis2);
  // The rectangle needs at least two columns: 5 to 6 passes, 5 to 5 does not.
  if (x2 - x1 < 1) {
    dialogs_.message("Too small region");
    return 0;
  }
  // This uses the sizes stored when the group was picked and runs before anything is appended, so
  // a refused run leaves the table as it was.
  for (const ChosenFile& f : chosen_.files) {
    if (f.naxis1 < x2) {
      dialogs_.message(" Xsize bound exceeding");
      return 0;
    }
    if (f.naxis2 < y2) {
      dialogs_.message(" Ysize bound exceeding");
      return 0;
    }
  }

  // Switched off before the first process_events call, since pending window events could otherwise
  // start a second run inside this one.
  buttons_enabled = false;
  const std::string rule80(80, '-'), rule180(180, '-');
  table += rule80 + kCrLf;
  // Both corners belong to the rectangle, hence the + 1: 1 to 10 gives dX=10.
  table += "[" + corner(x1) + " : " + corner(x2) + "] dX=" + text::general_text(x2 - x1 + 1) + kCrLf;
  table += "[" + corner(y1) + " : " + corner(y2) + "] dY=" + text::general_text(y2 - y1 + 1) + kCrLf;
  table += rule180 + kCrLf + kRegionStatisticsHeading + kCrLf + rule180 + kCrLf;
  if (hooks_.process_events) hooks_.process_events();

  // The headers in the order of the group (their messages too), then the frames one after the other, each read
  // on the process's cores: the first pass takes the rectangle's rows as they are converted (while they are in
  // cache), the second runs over the frame once it is whole. One frame and the reader's spare are held whatever
  // the number of cores; the table takes the lines in the order of the group.
  const std::size_t count = chosen_.files.size();
  std::vector<GroupFrameHeader> headers(count);
  std::vector<GroupFrame> got(count);
  for (std::size_t k = 0; k < count; ++k) {
    got[k] = ReadGroupFrameHeader(fits_, chosen_.files[k].path, headers[k]);
    // Only a failed header raises a message here; the other reasons appear in the table alone.
    if (got[k].status == GroupFrameStatus::HeaderFailed) dialogs_.message("FITS error with " + chosen_.files[k].path);
  }
  std::vector<std::string> lines(count);
  Matrix<float> frame;
  FitsImageReader reader;
  const std::size_t cores = core_count();
  for (std::size_t k = 0; k < count; ++k) {
    if (got[k].status != GroupFrameStatus::Read) continue;
    // The frame's sizes as they will be in memory: rows are taken only from a frame that holds the rectangle.
    const GroupFrameHeader& h = headers[k];
    // Transposing exchanges the axes: a file of 2048 x 50 becomes 50 columns and 2048 rows, and
    // the rectangle is tested against those.
    const std::int32_t columns = transpose_ ? h.naxis2 : h.naxis1, rows = transpose_ ? h.naxis1 : h.naxis2;
    RegionMeasure measure(x1, x2, y1, y2);
    FitsImageReader::RowsReady take;
    // `take` stays empty when the rectangle does not fit, which also keeps the line below from
    // being made. It refers to `measure`, so both last for one pass of the loop.
    if (columns >= x2 && rows >= y2)
      take = [&measure, columns](const float* first, std::size_t row, std::size_t n) {
        // The reader counts rows from 0, the rectangle from 1.
        measure.take_rows(first, static_cast<std::size_t>(columns), static_cast<int>(row) + 1, static_cast<int>(n));
      };
    // Replaces the header's result, so status, reason and sizes now describe the data as read; the
    // final table is built from these.
    got[k] = ReadGroupFrameData(reader, chosen_.files[k].path, h, swap_bytes_, transpose_, frame, cores, take);
    // The sizes are tested again on the frame really read, because finish() goes over the
    // rectangle in the complete frame.
    if (take && got[k].status == GroupFrameStatus::Read && got[k].naxis1 >= x2 && got[k].naxis2 >= y2)
      lines[k] = RegionStatisticsLine(measure.finish(frame, cores)) + kCrLf;
  }

  int measured = 0, skipped = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::string reason = got[k].reason;
    // A frame can be read without error and still be too small; it has no line in `lines`, so a
    // reason is supplied here and the file counts as skipped.
    if (got[k].status == GroupFrameStatus::Read && (got[k].naxis1 < x2 || got[k].naxis2 < y2))
      reason = "its image of " + text::integer_text(got[k].naxis1) + " x " + text::integer_text(got[k].naxis2) +
               " does not hold the rectangle";
    table += chosen_.files[k].path + kCrLf;
    if (got[k].status != GroupFrameStatus::Read || !reason.empty()) {
      table += " " + reason + ". Skipped" + kCrLf;
      ++skipped;
    } else {
      table += lines[k];
      ++measured;
    }
    if (hooks_.process_events) hooks_.process_events();
  }
  table += rule180 + kCrLf;
  buttons_enabled = true;
  if (skipped > 0)
    dialogs_.message(text::integer_text(skipped) + " of " + text::integer_text(chosen_.count()) +
                     " files were skipped (see the table).");
  return measured;
}

}  // namespace telk::imagebench

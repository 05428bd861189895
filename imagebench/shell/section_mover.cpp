// The section mover: see section_mover.hpp.
#include "imagebench/shell/section_mover.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/image_edit_tools.hpp"
#include "imagebench/shell/shell_helpers.hpp"

namespace telk::imagebench {

// The box is the place written to, and each pixel comes from the position shifted back by dx and
// dy. With x1 = 10, x2 = 12 and dx = 1, columns 12, 11, 10 take the values of 11, 10, 9 in that
// order. Coordinates count from 1. Pixels whose source lies outside the image keep their value,
// and source pixels outside the box are not cleared.
void MoveImageSection(Matrix<float>& pixels, int x1, int x2, int y1, int y2, int dx, int dy) {
  const int n1 = static_cast<int>(pixels.size1()), n2 = static_cast<int>(pixels.size2());
  // The loops below end on an exact match, which a reversed range would step past; it has to be
  // turned away here.
  if (x1 > x2 || y1 > y2) return;
  // Visiting the rows (columns) against the shift reads every source before it can be overwritten.
  const int ystart = dy > 0 ? y2 : y1, ystop = dy > 0 ? y1 - 1 : y2 + 1, ystep = dy > 0 ? -1 : 1;
  const int xstart = dx > 0 ? x2 : x1, xstop = dx > 0 ? x1 - 1 : x2 + 1, xstep = dx > 0 ? -1 : 1;
  for (int y = ystart; y != ystop; y += ystep) {
    const int sy = y - dy;
    if (sy < 1 || sy > n2 || y < 1 || y > n2) continue;
    float* target = pixels.line(static_cast<std::size_t>(y));
    const float* source = pixels.line(static_cast<std::size_t>(sy));
    for (int x = xstart; x != xstop; x += xstep) {
      const int sx = x - dx;
      if (sx < 1 || sx > n1 || x < 1 || x > n1) continue;
      target[x - 1] = source[sx - 1];
    }
  }
}

// The list of moves is kept in the same folder as the settings file.
SectionMoverForm::SectionMoverForm(LoadedImage& image, ImageView& view, const OverlayInputs& overlays,
                                   platform::Dialogs& dialogs, std::filesystem::path settings_file,
                                   SectionMoverHooks hooks)
    : image_(image), view_(view), overlays_(overlays), dialogs_(dialogs),
      list_path_(settings_file.parent_path() / "LastSection.txt"), hooks_(std::move(hooks)) {}

// The text is emptied first, so a missing or unreadable file gives an empty list. The scroll
// position is noted for render_whole to hand back after a move or a restore.
void SectionMoverForm::load() {
  list_text.clear();
  if (FileExists(list_path_.string()))
    if (auto bytes = read_file_bytes(list_path_); bytes.ok()) list_text = *bytes;
  kept_scroll_ = {view_.layout().horizontal.value, view_.layout().vertical.value};
  size_label = "Xmax=" + text::integer_text(image_.naxis1) + " : Ymax=" + text::integer_text(image_.naxis2);
}

void SectionMoverForm::render_whole() {
  ImageViewState& s = view_.state();
  s.replot_marker = true;
  s.saved_scroll = kept_scroll_;
  // Events are processed after busy is set and before the long rendering, so that the window has a
  // chance to show it.
  if (hooks_.busy) hooks_.busy(true);
  if (hooks_.process_events) hooks_.process_events();
  if (Result r = view_.RenderImage(image_, 1, image_.naxis1, 1, image_.naxis2, overlays_); !r)
    dialogs_.message(r.message());
  if (hooks_.picture_changed) hooks_.picture_changed();
  if (hooks_.busy) hooks_.busy(false);
}

// Returns false, with the image untouched, if every line is empty. Otherwise the lines are carried
// out from top to bottom on the same pixels, so a later move works on the result of the earlier
// ones, and so does a second call without restore.
bool SectionMoverForm::do_it() {
  const std::vector<std::string> lines = split_lines(list_text);
  if (std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); })) return false;
  progress_visible = true;
  progress_max = static_cast<int>(lines.size());
  progress_value = 0;
  if (hooks_.progress_changed) hooks_.progress_changed();
  const int n1 = image_.naxis1, n2 = image_.naxis2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> words = SplitIntoWords(lines[i], 6);
    // The words are X1, X2, Y1, Y2, DX, DY. A line with fewer is skipped but still advances the
    // progress, whose maximum counts all lines.
    if (words.size() >= 6) {
      int x1 = BoxInteger(words[0]), x2 = BoxInteger(words[1]);
      int y1 = BoxInteger(words[2]), y2 = BoxInteger(words[3]);
      // For an image 2048 wide, 0 to 5000 becomes 1 to 2048. The clamp does not put the ends in
      // order; MoveImageSection ignores a box that is still reversed.
      x1 = std::min(std::max(x1, 1), n1 - 1);
      y1 = std::min(std::max(y1, 1), n2 - 1);
      x2 = std::min(std::max(x2, 2), n1);
      y2 = std::min(std::max(y2, 2), n2);
      const int dx = BoxInteger(words[4]), dy = BoxInteger(words[5]);
      if (dx != 0 || dy != 0) MoveImageSection(image_.pixels, x1, x2, y1, y2, dx, dy);
    }
    progress_value = static_cast<int>(i + 1);
    if (hooks_.progress_changed) hooks_.progress_changed();
  }
  progress_visible = false;
  if (hooks_.progress_changed) hooks_.progress_changed();
  render_whole();
  applied = true;
  return true;
}

// Undoes the moves by reading the image file again. If that fails, the message is shown and
// applied keeps its value. The busy state is lifted before either outcome.
void SectionMoverForm::restore() {
  if (hooks_.busy) hooks_.busy(true);
  if (hooks_.process_events) hooks_.process_events();
  // The layout as the file's header gave it: the reader exchanges the sizes again for a rotated image.
  const FitsDataLayout layout{image_.header_length, image_.header_naxis1, image_.header_naxis2, image_.bitpix,
                              image_.bscale, image_.bzero};
  FitsImageReader reader;
  const Result read = reader.ReadFitsImage(image_.path, layout, image_);
  if (hooks_.busy) hooks_.busy(false);
  if (!read) {
    dialogs_.message(read.message());
    return;
  }
  render_whole();
  applied = false;
}

// An empty list is not written, so a list saved earlier stays in the file and comes back at the
// next load.
void SectionMoverForm::query_unload() {
  if (list_text.empty()) return;
  if (Result r = write_text_lines(list_path_, split_lines(list_text)); !r)
    dialogs_.message("The list of moves could not be saved to " + list_path_.string() + ": " + r.message());
}

}  // namespace telk::imagebench

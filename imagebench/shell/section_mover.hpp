// The section mover `formSetSection` ("Move Section(s)"): shifts the content of rectangles of the image in memory
// by whole pixels, one move per line of its list ("X1 X2 Y1 Y2 dx dy"); "Restore" reads the image again from its
// file. The list is kept between runs in "LastSection.txt" beside "telk.ini".
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "imagebench/image/image_view.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/image/overlays.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// MoveImageSection - one move: every pixel (x, y) of columns x1..x2 and rows y1..y2 takes the value of
// (x - dx, y - dy), bit for bit, as if copied from an untouched image (rows from y2 down when dy > 0, columns from
// x2 down when dx > 0); a pixel whose source lies outside the image keeps its value. A rectangle with x1 > x2 or
// y1 > y2 moves nothing.
void MoveImageSection(Matrix<float>& pixels, int x1, int x2, int y1, int y2, int dx, int dy);

struct SectionMoverHooks {
  std::function<void(bool)> busy;          // hourglass on and back
  std::function<void()> process_events;
  std::function<void()> picture_changed;   // the view shows the picture again after RenderImage
  std::function<void()> progress_changed;  // the progress fields changed
};

class SectionMoverForm {
 public:
  // `settings_file`: the path of "telk.ini"; the list file lies beside it.
  SectionMoverForm(LoadedImage& image, ImageView& view, const OverlayInputs& overlays, platform::Dialogs& dialogs,
                   std::filesystem::path settings_file, SectionMoverHooks hooks = {});

  std::string list_text;   // RichTextBox1, lines ending CR LF, LF or CR
  std::string size_label;  // Label1: "Xmax=2048 : Ymax=4096"
  bool applied = false;    // "Restore" shown in place of "Do It!"
  bool progress_visible = false;
  int progress_max = 0, progress_value = 0;

  const std::filesystem::path& list_path() const { return list_path_; }
  SectionMoverHooks& hooks() { return hooks_; }

  // Load: the list from LastSection.txt (empty when missing), the scroll positions, the label.
  void load();
  // "Do It!": the moves of the list in order, then the whole image rendered. Returns false (nothing done) for a
  // list without a non-empty line.
  bool do_it();
  // "Restore": the image read again from its file, rendered whole.
  void restore();
  // QueryUnload: a list that is not empty replaces LastSection.txt (written whole, lines ending CR LF). A file
  // that cannot be written is reported.
  void query_unload();

 private:
  void render_whole();

  LoadedImage& image_;
  ImageView& view_;
  const OverlayInputs& overlays_;
  platform::Dialogs& dialogs_;
  std::filesystem::path list_path_;
  SectionMoverHooks hooks_;
  ScrollPosition kept_scroll_;
};

}  // namespace telk::imagebench

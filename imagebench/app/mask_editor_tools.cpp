/*
 * Connects two tool windows to the main window's logic. The constructor puts one adapter per tool
 * into the logic's tool slots; each show gathers pointers to the current image, marks, settings
 * and curves into a context, builds new tool logic on it and hands that to a widget owned by
 * MaskEditorTools. Both adapters refer to the same MaskEditorTools and so share its dialogs and
 * graph window. Zoom and margins travel through the shared values: set before the editor opens,
 * copied back by its finished callback.
 */
#include "imagebench/app/mask_editor_tools.hpp"

#include <cmath>

#include <QStatusBar>
#include <QMainWindow>

#include "imagebench/maskedit/widgets/mask_editor_widget.hpp"
#include "imagebench/maskedit/widgets/profile9_tool_widget.hpp"
#include "platform/files.hpp"

namespace telk::imagebench {

// Nested so that it can reach the private members of MaskEditorTools. The logic holds it through a
// shared pointer, but it only refers to its owner, which must outlive its use.
class MaskEditorTools::EditorSlot : public MaskEditorWindow {
 public:
  explicit EditorSlot(MaskEditorTools& t) : t_(t) {}

  // Without a loaded image nothing opens. The context keeps addresses, not copies, of the pixels,
  // `table` and `cut`, so these must stay in place while the editor uses them.
  void show(orders::ApertureTable& table, MaskEditCrossCut& cut) override {
    LoadedImage* image = t_.display_.loaded_image();
    if (image == nullptr) return;
    WorkbenchData& data = t_.logic_.data();
    WorkbenchSettings& s = t_.settings_;
    // The editor's zoom is its own [MaskEditWindow] Zoom; the margins are those the main window keeps.
    t_.shared_.Zoom = s.mask_edit_zoom;
    t_.shared_.marginY1 = data.margin_top;
    t_.shared_.marginY2 = data.margin_bottom;
    maskedit::MaskEditorContext c;
    c.image = &image->pixels;
    c.image_path = image->path;
    c.table = &table;
    c.cut = &cut;
    c.shared = &t_.shared_;
    c.extraction = &s.extraction;
    c.ini_path = s.ini_path;
    c.place_top = &s.mask_edit_window.top;
    c.place_left = &s.mask_edit_window.left;
    c.place_height = &s.mask_edit_window.height;
    c.place_width = &s.mask_edit_window.width;
    c.poly_power = &t_.poly_power_;
    c.rotated = image->transpose;
    c.header_length = image->header_length;
    c.object = image->object;
    c.curves = &t_.tracing_.curves();
    c.graph_view = &t_.tracing_.graph_view();
    c.graph_host = &t_.tracing_.graph();
    c.workbench_mode = [this] { return t_.logic_.mode(); };
    c.progress = &t_.progress_;
    c.process_events = t_.logic_.process_events;
    // The zoom is stored without its sign, so -2 is kept as 2. The logic is told last, when the
    // settings and margins already hold the editor's values.
    c.finished = [this] {
      t_.settings_.mask_edit_zoom = std::fabs(t_.shared_.Zoom);
      t_.logic_.data().margin_top = t_.shared_.marginY1;
      t_.logic_.data().margin_bottom = t_.shared_.marginY2;
      t_.logic_.mask_editor_finished();
    };
    t_.editor_->open(std::make_unique<maskedit::MaskEditor>(std::move(c), t_.dialogs_));
  }
  bool is_open() const override { return t_.editor_->is_open(); }
  void unload() override { (void)t_.editor_->unload(); }
  // More than a question: this runs the same unload as above, but passes its result to the caller.
  bool query_unload() override { return t_.editor_->unload(); }

 private:
  MaskEditorTools& t_;
};

class MaskEditorTools::Profile9Slot : public Profile9ToolWindow {
 public:
  explicit Profile9Slot(MaskEditorTools& t) : t_(t) {}

  void show() override {
    // Lets the tool open with no image loaded; static, because the context keeps its address after
    // show returns.
    static const Matrix<float> kNoImage;
    LoadedImage* image = t_.display_.loaded_image();
    WorkbenchData& data = t_.logic_.data();
    maskedit::Profile9Context c;
    c.image = image ? &image->pixels : &kNoImage;
    c.marks = &data.marks;
    c.groups = &data.profile9;
    c.aperture = &t_.settings_.extraction.Aperture;
    c.curves = &t_.tracing_.curves();
    c.graph_view = &t_.tracing_.graph_view();
    c.graph_host = &t_.tracing_.graph();
    c.pos_file = &data.profile9_loaded;
    // Element i belongs to image column i + 1. With steps of 2, trace[9] = 21 and h = 4 give x = 4
    // and y = 9.5, so dots land on picture rows 8, 10 and 12.
    c.draw_trace = [this](const std::vector<float>& trace, int h) {
      ImageView* v = t_.display_.image_view();
      if (v == nullptr) return;
      const ImageViewState& st = v->state();
      platform::Canvas& pic = v->picture();
      pic.set_draw_mode(platform::DrawMode::CopyPen);
      const platform::Rgb yellow{255, 255, 0};
      for (std::size_t i = 0; i < trace.size(); ++i) {
        const double x = static_cast<double>(i + 1) / st.step_x - 1;
        const double y = trace[i] / st.step_y - 1;
        for (double dy : {-h / st.step_y, 0.0, h / st.step_y})
          pic.set_pixel(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + dy + 0.5)), yellow);
      }
      t_.logic_.sync_overlays();
      if (t_.logic_.picture_changed) t_.logic_.picture_changed();
    };
    c.redraw_image_view = [this] {
      ImageView* v = t_.display_.image_view();
      LoadedImage* img = t_.display_.loaded_image();
      OverlayInputs* o = t_.display_.overlay_inputs();
      t_.logic_.sync_overlays();
      if (v && img && o && img->loaded()) {
        v->RedrawImageView(*img, *o);
        const ImageViewState& s = v->state();
        // Drawn after the image, at the corners last used, so that the redraw does not cover it.
        if (s.box_shown) v->DrawSelectionBox(s.drawn_box.x1, s.drawn_box.y1, s.drawn_box.x2, s.drawn_box.y2);
      }
      if (t_.logic_.picture_changed) t_.logic_.picture_changed();
    };
    // Stays 0 when the main window is not a QMainWindow.
    int status_height = 0;
    if (auto* w = qobject_cast<QMainWindow*>(t_.main_window_)) status_height = w->statusBar()->height();
    t_.profile9_->open(std::make_unique<maskedit::Profile9Tool>(std::move(c), t_.dialogs_), status_height);
  }
  void set_marks_label(const std::string& text) override { t_.profile9_->set_marks_label(text); }
  bool is_open() const override { return t_.profile9_->is_open(); }
  void unload() override { t_.profile9_->unload(); }

 private:
  MaskEditorTools& t_;
};

MaskEditorTools::MaskEditorTools(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display,
                                 OrderTracingTools& tracing, WorkshopSharedValues& shared,
                                 platform::Dialogs& dialogs, QWidget* main_window)
    : logic_(logic),
      settings_(settings),
      display_(display),
      tracing_(tracing),
      shared_(shared),
      dialogs_(dialogs),
      main_window_(main_window),
      progress_(main_window),
      editor_(std::make_unique<maskedit::MaskEditorWidget>(nullptr)),
      profile9_(std::make_unique<maskedit::Profile9ToolWidget>(main_window)) {
  // The slots receive *this, so they are made in the body, once all members exist.
  logic_.tools().mask_editor = std::make_shared<EditorSlot>(*this);
  logic_.tools().profile9_tool = std::make_shared<Profile9Slot>(*this);
}

// Defined here, where the widget types are complete; the header only declares them, and unique_ptr
// needs the full type to delete.
MaskEditorTools::~MaskEditorTools() = default;

}  // namespace telk::imagebench

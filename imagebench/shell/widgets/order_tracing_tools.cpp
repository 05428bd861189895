/*
 * Connects the windows for masks, slit tilt, order finding and curve graphs to the main window's
 * logic. The logic reaches them through slot objects placed in its tools; the windows answer
 * through callbacks that update the shared data and announce a changed picture. Opening the mask
 * or tilt tool builds its working logic anew on the image loaded at that moment, while the graph
 * window's logic is built once. The order finder draws through the tracing view that the mask tool
 * creates, so the mask tool has to be shown before it. Both also share create_, whose margins are
 * copied from the main window's data before use and written back when the finder closes.
 */
#include "imagebench/shell/widgets/order_tracing_tools.hpp"

#include <QCursor>
#include <QLineEdit>
#include <QWidget>

#include "common/checked_integer.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/workbench_tracing_view.hpp"
#include "common/number_text.hpp"
#include "imagebench/orders/line_tilt.hpp"
#include "platform/files.hpp"

namespace telk::imagebench {

// The image view as the mask tool draws on it: the shell's tracing view plus the circles of the automatic mask.
class OrderTracingTools::TracingView : public WorkbenchTracingView {
 public:
  // The base class receives the view, overlays and image as they are now, which is why each
  // opening of the mask tool makes a new tracing view. display_ is kept so that draw_circle() can
  // ask for the current view.
  TracingView(platform::Dialogs& dialogs, ImageDisplay& display, const orders::ApertureTable& table)
      : WorkbenchTracingView(dialogs, display.image_view(), display.overlay_inputs(), display.loaded_image(), table),
        display_(display) {}

  // The centre is scaled from image to picture pixels, the radius is not: x = 21 at a step of 2
  // lands at 21 / 2 - 1 = 9.5, and the circle keeps its size at any step. Without a view, or for a
  // colour outside the standard ones, nothing is drawn.
  void draw_circle(float x, float y, int radius_px, orders::MarkColour colour) override {
    ImageView* v = display_.image_view();
    if (v == nullptr) return;
    const ImageViewState& s = v->state();
    const auto c = platform::standard_colour(static_cast<int>(colour));
    if (!c) return;
    // The mode is set for each circle, as earlier drawing may have left another one in the
    // picture.
    v->picture().set_draw_mode(platform::DrawMode::CopyPen);
    v->picture().circle(x / s.step_x - 1, y / s.step_y - 1, radius_px, *c);
  }

 private:
  ImageDisplay& display_;
};

// The registry's view of the mask tool: each opening builds the tool's logic on the image loaded now.
class OrderTracingTools::MaskToolSlot : public MaskToolWindow {
 public:
  explicit MaskToolSlot(OrderTracingTools& t) : t_(t) {}

  // Prepares the tracing view first, since the MaskTool built at the end takes a reference to it.
  // The widget then receives the tool together with the caption and the state of its automatic
  // button.
  void show(const std::string& caption, bool auto_button_visible) override {
    // Stands in for the pixels when no image is loaded. It is static so that a context referring
    // to it can outlive this call.
    static const Matrix<float> kNoImage;
    LoadedImage* image = t_.display_.loaded_image();
    WorkbenchData& data = t_.logic_.data();
    t_.tracing_view_ = std::make_unique<TracingView>(t_.dialogs_, t_.display_, data.apertures);
    t_.tracing_view_->marks_label_sink = [this](const std::string& text) { t_.mask_widget_->set_marks_label(text); };
    t_.tracing_view_->refreshed = [this] {
      if (t_.logic_.picture_changed) t_.logic_.picture_changed();
    };
    t_.tracing_view_->events = t_.logic_.process_events;
    // The values are matched to the fields by position, so their order must follow the declaration
    // of MaskToolContext.
    orders::MaskToolContext context{image ? image->pixels : kNoImage,
                                    data.marks,
                                    data.apertures,
                                    t_.settings_.extraction.Aperture,
                                    t_.settings_.Ycut_pm,
                                    t_.settings_.CreateMaskByGravCent,
                                    t_.create_,
                                    t_.auto_settings_,
                                    t_.curves_,
                                    t_.graph_view_,
                                    *t_.graph_,
                                    [this] { return t_.logic_.mode(); },
                                    t_.settings_.ini_path,
                                    image ? image->mask_path : std::filesystem::path(),
                                    // The main window keeps the margins of this creation (its keys set them).
                                    [this](orders::MaskCreateSettings& create) {
                                      create.marginY1 = t_.logic_.data().margin_top;
                                      create.marginY2 = t_.logic_.data().margin_bottom;
                                    }};
    t_.mask_widget_->open(
        std::make_unique<orders::MaskTool>(std::move(context), t_.dialogs_, *t_.tracing_view_, *t_.mask_widget_),
        caption, auto_button_visible);
  }
  void set_marks_label(const std::string& text) override { t_.mask_widget_->set_marks_label(text); }
  // The box holds free text: its leading number is cut toward zero, so "7.9" gives 7, and 0 is
  // returned when no integer can be made of it.
  int aperture() const override {
    return text::checked_integer<int>(text::leading_number(t_.mask_widget_->aperture_box()->text().toStdString()),
                                      text::ToInteger::TowardZero)
        .value_or(0);
  }
  platform::Canvas* cut_picture() override { return &t_.mask_widget_->cut_picture(); }
  void cut_drawn() override { t_.mask_widget_->cut_drawn(); }
  bool is_open() const override { return t_.mask_widget_->is_open(); }
  void unload() override { t_.mask_widget_->unload(); }

 private:
  OrderTracingTools& t_;
};

// The registry's view of the slit-tilt map window: each "make Tilt Map" builds its logic on the mask just read.
class OrderTracingTools::TiltToolSlot : public TiltToolWindow {
 public:
  explicit TiltToolSlot(OrderTracingTools& t) : t_(t) {}
  // Works like the mask tool's show(): a missing image is replaced by an empty matrix and empty
  // path names, and the window is opened all the same.
  void show() override {
    static const Matrix<float> kNoImage;
    LoadedImage* image = t_.display_.loaded_image();
    WorkbenchData& data = t_.logic_.data();
    WorkbenchSettings& s = t_.settings_;
    orders::TiltMapWindowContext context{
        image ? image->pixels : kNoImage,
        data.apertures,
        data.knots,
        {s.Xcut_pm, s.vshiftUp, s.vshiftDn, s.TiltMapminLimit, s.TiltMapmaxLimit, s.TiltMapstp},
        image ? image->tilt_map_path.string() : std::string(),
        image ? image->tilt_solution_path.string() : std::string(),
        // refreshTheMap: the view's selection box rendered again with the knots over it; under the Log2 palette
        // the zero level is asked first, through this window's dialogs.
        [this] {
          // The overlays are brought up to date before the replot that draws them; the main window
          // is told last, when the new picture exists.
          t_.logic_.sync_overlays();
          t_.display_.replot(t_.dialogs_);
          if (t_.logic_.picture_changed) t_.logic_.picture_changed();
        },
        [this](bool v) { t_.tilt_widget_->setVisible(v); }};
    t_.tilt_widget_->open(std::make_unique<orders::TiltMapWindow>(std::move(context), t_.dialogs_));
    t_.logic_.sync_overlays();
  }
  void set_visible(bool visible) override { t_.tilt_widget_->setVisible(visible); }
  void set_order_label(const std::string& text) override { t_.tilt_widget_->set_order_label(text); }
  void set_max_label(const std::string& text) override { t_.tilt_widget_->set_max_label(text); }
  void set_knots_label(const std::string& text) override { t_.tilt_widget_->set_knots_label(text); }
  void enable_save_map() override { t_.tilt_widget_->enable_save_map(); }
  bool gravity_centre() const override { return t_.tilt_widget_->gravity_centre(); }
  platform::Canvas* cut_picture() override { return &t_.tilt_widget_->cut_picture(); }
  platform::Canvas* measure_picture() override { return &t_.tilt_widget_->measure_picture(); }
  void cut_drawn() override { t_.tilt_widget_->pictures_drawn(); }
  bool is_open() const override { return t_.tilt_widget_->is_open(); }
  void unload() override { t_.tilt_widget_->unload(); }

 private:
  OrderTracingTools& t_;
};

// Offers no way to open the window, just its state and its unloading, because the graph logic is
// created once with OrderTracingTools and not for each opening.
class OrderTracingTools::GraphWindowSlot : public ToolWindow {
 public:
  explicit GraphWindowSlot(orders::GraphWindowWidget& w) : w_(w) {}
  bool is_open() const override { return w_.is_open(); }
  void unload() override { w_.unload(); }

 private:
  orders::GraphWindowWidget& w_;
};

// The graph and mask widgets come first: the GraphWindow takes a reference to the one, and its
// context controls the visibility of the other. The slots are registered at the end, when the
// widgets they use exist.
OrderTracingTools::OrderTracingTools(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display,
                                     FitsModule* fits, platform::Dialogs& dialogs, QWidget* main_window)
    : logic_(logic), settings_(settings), display_(display), dialogs_(dialogs), progress_(main_window) {
  graph_widget_ = std::make_unique<orders::GraphWindowWidget>(main_window);
  mask_widget_ = std::make_unique<orders::MaskToolWidget>(main_window);

  orders::GraphWindowContext g;
  g.workbench_mode = [this] { return logic_.mode(); };
  // Taken once, so the path of the settings file must be known before this constructor runs. The
  // values given as lambdas are read anew at each call and follow later changes.
  g.settings_file = settings_.ini_path;
  g.program_folder = platform::beside_program_dir();
  g.default_path = [this] { return settings_.DefaultPath; };
  g.object_name = [this] {
    const LoadedImage* image = display_.loaded_image();
    return image ? image->object : std::string();
  };
  g.mask_type = [this] { return logic_.data().apertures.mask_type; };
  g.aperture = [this] { return settings_.extraction.Aperture; };
  g.fits = fits;
  g.mask_tool_visible = [this] { return mask_widget_->isVisible(); };
  g.set_mask_tool_visible = [this](bool v) { mask_widget_->setVisible(v); };
  // Keeps the zoom width in the settings, from where settings_loaded() puts it back into the view
  // state.
  g.zoom_width_changed = [this](double zoom) { settings_.zoom_grw = zoom; };
  g.clipboard = &clipboard_;
  graph_ = std::make_unique<orders::GraphWindow>(curves_, graph_view_, std::move(g), dialogs_, progress_, *graph_widget_);
  // Closes the circle: the graph logic already refers to its widget, and now the widget learns its
  // logic.
  graph_widget_->attach(*graph_);

  mask_widget_->on_redraw_image_view = [this] {
    ImageView* v = display_.image_view();
    LoadedImage* image = display_.loaded_image();
    OverlayInputs* o = display_.overlay_inputs();
    // Redraws when view, overlays and a loaded image are all there. The notice below is sent in
    // either case.
    if (v && image && o && image->loaded()) v->RedrawImageView(*image, *o);
    if (logic_.picture_changed) logic_.picture_changed();
  };
  mask_widget_->on_end_mask_creation = [this] {
    // The automatic mask wrote its file (or was left): the end item must not write the orders again.
    logic_.data().marks.order_count = 0;
    logic_.end_procedure();
  };
  finder_widget_ = std::make_unique<orders::OrderFinderWidget>(main_window);
  mask_widget_->on_show_order_finder = [this] { open_order_finder(); };
  finder_widget_->on_show_mask_tool = [this] { mask_widget_->setVisible(true); };
  finder_widget_->on_closed = [this] {
    // The finder's keys set the dead zones; the main window keeps and draws them.
    logic_.data().margin_top = create_.marginY1;
    logic_.data().margin_bottom = create_.marginY2;
    if (logic_.picture_changed) logic_.picture_changed();
  };
  mask_widget_->on_focus_image_view = [this] {
    if (logic_.focus_canvas) logic_.focus_canvas();
  };

  // The tilt mode's key "A": one line measured under the cursor, its points and fitted line drawn in the tilt
  // window's measurement picture.
  logic_.tools().tilt.measure_line_tilt = [this](int x1, int x2, int order, const Matrix<float>& pixels,
                                                 const orders::ApertureTable& table, int span_up, int span_down,
                                                 double lower, double upper, bool gravity, platform::Canvas* plot,
                                                 std::vector<TiltKnot>& knots) -> std::string {
    // An empty result means success; any other text is the message for the user. Orders count from
    // 1, so 0 and anything above order_count() end here before the table is read.
    if (order < 1 || order > table.order_count()) return " Out of image ";
    orders::LineTiltSettings s;
    s.x1 = x1;
    s.x2 = x2;
    s.span_up = span_up;
    s.span_down = span_down;
    s.half_width = settings_.Xcut_pm;
    s.min_level = lower;
    s.max_level = upper;
    s.interactive = true;
    s.gravity = gravity;
    // Columns count from 1 to the table's width. Outside them the result is -1 instead of a read
    // beyond the table. The lambda captures by reference and is used just within this call.
    const auto centre = [&](int column) {
      return column >= 1 && column <= table.width() ? table.at(column, order, 4) : -1.0f;
    };
    std::vector<std::pair<double, double>> points;
    auto knot = orders::MeasureLineTiltInBlock(pixels, centre, s, &points);
    // A failed measurement returns before the plot is cleared and before a knot is added, so the
    // previous drawing and the list stay as they were.
    if (!knot) return knot.message();
    if (plot != nullptr && !points.empty()) {
      double lo = points.front().second, hi = lo;
      for (const auto& p : points) lo = std::min(lo, p.second), hi = std::max(hi, p.second);
      const double d1 = points.front().first, d2 = points.back().first;
      // The margin is a tenth of the spread but at least 0.5, so points of equal height still get
      // a usable scale. Values from 100 to 120 give a margin of 2 and limits of 122 and 98; a
      // spread of 2 gives 0.5.
      const double pad = std::max(0.5, (hi - lo) * 0.1);
      plot->set_scale(d1 - 1, hi + pad, d2 + 1, lo - pad);
      plot->clear();
      for (const auto& p : points) plot->circle(p.first, p.second, 0.15, platform::Rgb{255, 255, 0});
      // The fitted line is drawn between the first and the last point, which are taken as its
      // ends. With column 100 and tilt 0.1, offsets -5 and 5 give 99.5 and 100.5.
      plot->line(d1, knot->column + knot->tilt * d1, d2, knot->column + knot->tilt * d2, platform::Rgb{0, 255, 255});
    }
    // Appended without looking for an earlier knot: measuring the same line twice leaves two
    // entries. This happens even when there is no plot to draw on.
    knots.push_back(TiltKnot{static_cast<std::int16_t>(order), knot->column, knot->tilt});
    return {};
  };
  tilt_widget_ = std::make_unique<orders::TiltMapWidget>(main_window);
  tilt_widget_->cursor_in_image_view = [main_window] {
    // Both sides are in screen coordinates, and the frame includes the title bar. Without a main
    // window the answer is false.
    return main_window != nullptr && main_window->frameGeometry().contains(QCursor::pos());
  };
  tilt_widget_->on_focus_image_view = [this] {
    if (logic_.focus_canvas) logic_.focus_canvas();
  };
  // The logic shares ownership of the slots, but each slot just refers to this object or its
  // widget, as the callbacks above do. They must not be called after this object is gone.
  logic_.tools().tilt_tool = std::make_shared<TiltToolSlot>(*this);
  logic_.tools().mask_tool = std::make_shared<MaskToolSlot>(*this);
  logic_.tools().graph_window = std::make_shared<GraphWindowSlot>(*graph_widget_);
}

// Defined here because the header merely declares TracingView, and unique_ptr needs the complete
// type to delete it.
OrderTracingTools::~OrderTracingTools() = default;

// Needs a loaded image and the tracing view from an earlier opening of the mask tool. If either is
// missing, the mask tool is made visible again and no finder opens.
void OrderTracingTools::open_order_finder() {
  LoadedImage* image = display_.loaded_image();
  if (image == nullptr || !image->loaded() || !tracing_view_) {
    mask_widget_->setVisible(true);
    return;
  }
  WorkbenchData& data = logic_.data();
  // The main window's margins are the starting values. The finder works on create_, and its
  // on_closed callback carries the result back to the main window's data.
  create_.marginY1 = data.margin_top;
  create_.marginY2 = data.margin_bottom;
  // The members left empty here are filled in below, before the context is moved into the finder.
  orders::OrderFinderContext context{image->pixels, data.marks, create_, settings_.Ycut_pm, {}, settings_.ini_path, {}};
  context.files.image_path = image->path;
  context.files.image_name = image->file_name;
  context.files.mask_path = image->mask_path;
  context.files.log_path = image->log_path;
  context.files.database_path = image->aperture_database_path;
  context.files.rotated = image->transpose;
  context.show_dead_zones = [this](bool shown) {
    // The canvas notices the changed visibility in its next flush() and repaints completely, so
    // the bands appear or vanish without a new rendering.
    if (ImageView* v = display_.image_view()) v->set_shapes_visible(shown);
    if (logic_.picture_changed) logic_.picture_changed();
  };
  finder_widget_->open(
      std::make_unique<orders::OrderFinder>(std::move(context), dialogs_, progress_, *tracing_view_, *finder_widget_));
}

// Has to follow the reading of the settings, as the zoom width is copied and not looked up later.
// Setting first_x to its empty mark resets the curve table for the first plot.
void OrderTracingTools::settings_loaded() {
  graph_view_.ActiveFrame = 1;
  graph_view_.ZoomWidth = settings_.zoom_grw;
  curves_.first_x = orders::GraphCurves::kEmptyFirstX;
}

}  // namespace telk::imagebench

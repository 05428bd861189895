#include "imagebench/shell/widgets/workbench_app_widget.hpp"

#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "imagebench/shell/widgets/extraction_tools_widget.hpp"
#include "imagebench/shell/widgets/files_group_widget.hpp"
#include "imagebench/shell/widgets/image_file_tools_widget.hpp"
#include "imagebench/shell/widgets/load_dialog_widget.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "imagebench/shell/widgets/order_tracing_tools.hpp"
#include "imagebench/orders/widgets/tilt_fit_widget.hpp"
#include "common/file_names.hpp"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"
#ifdef TELK_HAVE_FITSHEADER
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/fitsheader_access.hpp"
#endif
#ifdef TELK_HAVE_WB_IMAGE
#include "imagebench/shell/wb_image_display.hpp"
#include "imagebench/shell/widgets/view_tools_widget.hpp"
#endif
#ifdef TELK_HAVE_AVERAGING
#include "imagebench/averaging/widgets/averaging_window_widget.hpp"
#endif

namespace telk::imagebench {

namespace {

#ifndef TELK_HAVE_FITSHEADER
// Without the header layer in the build no file can be recognised as FITS.
class NoHeaderAccess : public HeaderAccess {
 public:
  // Empty facts and a false from set_keyword let the callers run unchanged in a build without the
  // header layer.
  HeaderFacts read(const std::filesystem::path&) override { return {}; }
  bool set_keyword(const std::filesystem::path&, const std::string&, const std::string&, bool) override {
    return false;
  }
};
#endif

#ifndef TELK_HAVE_WB_IMAGE
// Without the image model in the build, reading says so instead of showing an empty picture.
class NoImageDisplay : public ImageDisplay {
 public:
  // The reply is the text of the failure; the sizes of 0 below agree with it, as no picture is
  // ever held.
  std::string read(const ImageReadRequest&) override { return "The image reader is not part of this build."; }
  std::int32_t naxis1() const override { return 0; }
  std::int32_t naxis2() const override { return 0; }
  float pixel(std::int32_t, std::int32_t) const override { return 0; }
  void render_whole() override {}
  void keep_scroll_position_on_next_render() override {}
  bool handles(std::string_view) const override { return false; }
  void run(std::string_view) override {}
};
#endif

}  // namespace

// Members are built from top to bottom and destroyed in reverse, so a part may use in its
// construction only those declared above it. The wait window and the order tools take a pointer to
// the widget and therefore must stay below it; moving a line here can hand out a reference to
// something not yet built.
struct WorkbenchApp::Parts {
  platform::QtDialogs dialogs;
#ifdef TELK_HAVE_FITSHEADER
  // The message callback keeps the address of this block, so the block must not be copied or
  // moved.
  FitsModule fits_module{[this](std::string_view text) { dialogs.message(std::string(text)); }};
  FitsHeaderAccess headers{fits_module};
  FitsPickerHeaders picker_headers{fits_module};
#else
  NoHeaderAccess headers;
#endif
  WorkbenchSettings settings;
#ifdef TELK_HAVE_WB_IMAGE
  WbImageDisplay display{dialogs, settings};
#else
  NoImageDisplay display;
#endif
  Log2TableLoad log2_table;
  ImageSession session{dialogs, headers, display, settings};
  MainWindowLogic logic{dialogs, settings, session, display};
  MainWindowWidget widget{logic, settings, display};
  WaitWindow wait{&widget};
#ifdef TELK_HAVE_FITSHEADER
  OrderTracingTools order_tools{logic, settings, display, &fits_module, dialogs, &widget};
#else
  OrderTracingTools order_tools{logic, settings, display, nullptr, dialogs, &widget};
#endif
  // The degrees of the last tilt fit and the tilt paths, kept for the whole run.
  orders::TiltSolutionState tilt_state;
};

WorkbenchApp::WorkbenchApp() : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  // The dialogs are built before the widget because other parts need them, so their parent can be
  // set only now.
  p.dialogs.set_parent(&p.widget);
  p.session.run_load_dialog = [&p](LoadDialog& d) {
    LoadDialogWidget w(d, &p.widget);
    w.exec();
  };
  p.session.run_manual_size = [&p](ManualSizeDialog& m) { run_manual_size_widget(m, &p.widget); };
  p.logic.show_wait = [&p](bool on) { p.wait.show(on); };
  p.logic.tools().tilt.global_fit = [&p](const std::filesystem::path& tilt_map,
                                         const std::filesystem::path& tilt_surface) {
    // Taken by reference so that what a fit changes in the state is there for the next one; only
    // the three paths are set anew on each call.
    orders::TiltSolutionState& state = p.tilt_state;
    state.TiltMapPath = tilt_map.string();
    state.TiltRezPath = replace_extension(state.TiltMapPath, "tilt-rez");
    state.TiltGlbPath = tilt_surface.string();
    orders::TiltFitLogic fit(p.dialogs, state);
    fit.load();
    // Loading can already close the logic, and then no window is opened for it.
    if (fit.closed()) return;
    orders::TiltFitWidget w(fit, &p.widget);
    w.setWindowState(Qt::WindowMaximized);
    w.exec();
  };
#ifdef TELK_HAVE_FITSHEADER
  p.logic.tools().pick_files = [&p](ChosenFiles& chosen) {
    run_files_group_widget(chosen, p.picker_headers, p.dialogs, p.settings, &p.widget);
  };
#endif
#ifdef TELK_HAVE_WB_IMAGE
  // Both hooks let Qt handle waiting events during a long operation, so a user action can be
  // handled before that operation has returned.
  p.display.view().hooks().process_events = [] { QApplication::processEvents(); };
  p.display.overlays().process_events = [] { QApplication::processEvents(); };
  AttachViewTools(p.logic.tools(), p.display, &p.widget, p.dialogs, [&p] { p.widget.refresh_picture(); });
#endif
#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
  AttachImageFileTools(p.logic, p.display, p.settings, p.fits_module, p.dialogs, &p.widget,
                       [&p] { p.widget.refresh_picture(); });
#endif
#ifdef TELK_HAVE_AVERAGING
  WorkbenchTools& tools = p.logic.tools();
  // Both averaging commands share one body and differ only in the variant. It is copied into the
  // closure by name because the loop's binding ends with each pass, while the closure stays in the
  // registry.
  for (auto [slot, variant] : {std::pair{&tools.average_vectors, averaging::AveragingVariant::Current},
                               std::pair{&tools.average_vectors_2022, averaging::AveragingVariant::Window2022}}) {
    *slot = [&p, variant = variant](const ChosenFiles& chosen) {
      // The INI path is read when the command runs, so a path set after this constructor is still
      // the one used.
      averaging::ShowAveragingWindow(variant, chosen, p.settings.ini_path, p.dialogs, p.fits_module, &p.widget);
    };
  }
  tools.make_average_list = [&p] { averaging::ShowListMaker(p.settings.ini_path, p.dialogs, &p.widget); };
#endif
  AttachExtractionTools(p.logic, p.settings, p.dialogs, p.headers, p.session, p.display, &p.widget);
  // Unlike the wait callback of the logic, this one also changes the pointer and repaints the
  // picture at the end. Calls must come in pairs, since each true pushes a cursor that only a
  // false removes. The repaint comes last, after the wait window has been told to hide.
  p.session.show_wait = [&p](bool on) {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    p.wait.show(on);
    if (!on) p.widget.refresh_picture();
  };
}

// Defined here, where Parts is a complete type, as the unique_ptr needs that to delete it.
WorkbenchApp::~WorkbenchApp() = default;

// The callback sets the place and the contents before showing the window, so it does not appear
// first somewhere else. The display gets its Log2 table before the refresh that may draw with it.
StartupOutcome WorkbenchApp::start(const StartupEnvironment& env) {
  Parts& p = *parts_;
  return run_startup(env, p.dialogs, p.settings, p.log2_table, p.logic, p.session, [&p] {
#ifdef TELK_HAVE_WB_IMAGE
    p.display.configure(p.log2_table.table);
#endif
    p.order_tools.settings_loaded();
    p.widget.place_from_settings();
    p.widget.refresh();
    p.widget.show();
  });
}

// The references handed out here are valid only while the application object lives.
MainWindowWidget& WorkbenchApp::window() { return parts_->widget; }
MainWindowLogic& WorkbenchApp::logic() { return parts_->logic; }
ImageSession& WorkbenchApp::session() { return parts_->session; }
WorkbenchSettings& WorkbenchApp::settings() { return parts_->settings; }
ImageDisplay& WorkbenchApp::display() { return parts_->display; }

// Needs the QGuiApplication to exist already, since the screen is asked through it.
StartupEnvironment process_environment(int argc, char** argv) {
  StartupEnvironment env;
  // Starts at 1 because argv[0] names the program and is not one of the user's words.
  for (int i = 1; i < argc; ++i) env.words.emplace_back(argv[i]);
  std::error_code ec;
  // With an error code the call gives an empty path on failure, for instance when the folder was
  // deleted, instead of throwing.
  env.current_folder = std::filesystem::current_path(ec);
  env.program_folder = platform::program_dir();
  env.beside_program_folder = platform::beside_program_dir();
  if (const char* v = std::getenv("TELKLGD")) env.telklgd = v;
  env.decimal_separator = user_decimal_separator("");
  // Without a screen the pointer is null and the environment keeps its default screen size.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = screen->size();
    env.screen.width = size.width() * platform::kTwipsPerPixel;
    env.screen.height = size.height() * platform::kTwipsPerPixel;
  }
  return env;
}

}  // namespace telk::imagebench

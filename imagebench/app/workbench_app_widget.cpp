#include "imagebench/app/workbench_app_widget.hpp"

#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/order_sums.hpp"
#include "imagebench/shell/widgets/extraction_tools_widget.hpp"
#include "imagebench/shell/widgets/files_group_widget.hpp"
#include "imagebench/shell/widgets/image_file_tools_widget.hpp"
#include "imagebench/shell/widgets/load_dialog_widget.hpp"
#include "imagebench/app/mask_editor_tools.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "imagebench/shell/widgets/order_tracing_tools.hpp"
#include "imagebench/orders/widgets/tilt_fit_widget.hpp"
#include "common/file_names.hpp"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"
#include "imagebench/shell/header_editor.hpp"
#include "platform/gui/header_edit_prompts.hpp"
#include "platform/gui/widgets/header_edit_widget.hpp"
#include "platform/gui/widgets/msg_box_widget.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"
#ifdef TELK_HAVE_FITSHEADER
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/fitsheader_access.hpp"
#include "imagebench/shell/widgets/converter_windows_widget.hpp"
#endif
#ifdef TELK_HAVE_WB_IMAGE
#include "imagebench/shell/wb_image_display.hpp"
#include "imagebench/shell/widgets/view_tools_widget.hpp"
#endif
#ifdef TELK_HAVE_AVERAGING
#include "imagebench/averaging/widgets/averaging_window_widget.hpp"
#endif
#ifdef TELK_HAVE_APERTURES
#include "imagebench/apertures/widgets/prepare_data_widget.hpp"
#include "imagebench/apertures/widgets/scatter_browser_widget.hpp"
#include "imagebench/apertures/widgets/workshop_window_widget.hpp"
#include "imagebench/orders/graph_curves.hpp"
#include "imagebench/orders/graph_plot.hpp"
#endif
#include "imagebench/shell/workshop_shared_values.hpp"

namespace telk::imagebench {

namespace {

#ifndef TELK_HAVE_FITSHEADER
// Without the header layer in the build no file can be recognised as FITS.
class NoHeaderAccess : public HeaderAccess {
 public:
  HeaderFacts read(const std::filesystem::path&) override { return {}; }
  // Nothing is written and false tells the caller so; the empty facts returned by read() likewise
  // describe no file.
  bool set_keyword(const std::filesystem::path&, const std::string&, const std::string&, bool) override {
    return false;
  }
};
#endif

#ifndef TELK_HAVE_WB_IMAGE
// Without the image model in the build, reading says so instead of showing an empty picture.
class NoImageDisplay : public ImageDisplay {
 public:
  // The returned text is the failure message. The size therefore stays 0 by 0, and handles()
  // refuses the commands it is asked about, so run() has nothing to do.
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

// Declaration order matters here: members are built from top to bottom and destroyed in reverse,
// and later ones hold references or pointers to earlier ones. A new member must come after
// everything its initializer takes.
struct WorkbenchApp::Parts {
  platform::QtDialogs dialogs;
#ifdef TELK_HAVE_FITSHEADER
  // The callback captures this and reaches dialogs through it, which works because dialogs is
  // declared first and the Parts object stays at one heap address.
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
  // Both variants build the same tool object; without the header layer it gets a null module
  // pointer in place of &fits_module.
  OrderTracingTools order_tools{logic, settings, display, &fits_module, dialogs, &widget};
#else
  OrderTracingTools order_tools{logic, settings, display, nullptr, dialogs, &widget};
#endif
  // The plot values the aperture workshop and the mask editor share for the whole run.
  WorkshopSharedValues shared_values;
  MaskEditorTools mask_editor_tools{logic, settings, display, order_tools, shared_values, dialogs, &widget};
  // The degrees of the last tilt fit and the tilt paths, kept for the whole run.
  orders::TiltSolutionState tilt_state;
#ifdef TELK_HAVE_APERTURES
  // The Apertures WorkShop's images, prepared by "Prepare Data", and its window while it is open (the window of
  // a closed workshop is dropped at the next opening).
  apertures::WorkshopGroup workshop_group;
  std::unique_ptr<apertures::WorkshopWindowWidget> workshop_widget;
#endif
};


// The hooks below capture p, a reference to the heap object and not to this WorkbenchApp, so they
// stay valid as long as parts_ keeps that object.
WorkbenchApp::WorkbenchApp() : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  // dialogs has to exist before the main window does, so its parent can only be set now that both
  // are built.
  p.dialogs.set_parent(&p.widget);
  // The dialog's result travels back in d: the value of exec() is dropped, and the widget is gone
  // when the hook returns.
  p.session.run_load_dialog = [&p](LoadDialog& d) {
    LoadDialogWidget w(d, &p.widget);
    w.exec();
  };
  p.session.run_manual_size = [&p](ManualSizeDialog& m) { run_manual_size_widget(m, &p.widget); };
  p.logic.show_wait = [&p](bool on) { p.wait.show(on); };
  // Only the three paths are replaced for each fit; the rest of tilt_state carries over, so a
  // second fit starts from the degrees used last. The rez path is derived from the map path by
  // changing the extension, so n1.tilt-map goes with n1.tilt-rez.
  p.logic.tools().tilt.global_fit = [&p](const std::filesystem::path& tilt_map,
                                         const std::filesystem::path& tilt_surface) {
    orders::TiltSolutionState& state = p.tilt_state;
    state.TiltMapPath = tilt_map.string();
    state.TiltRezPath = replace_extension(state.TiltMapPath, "tilt-rez");
    state.TiltGlbPath = tilt_surface.string();
    orders::TiltFitLogic fit(p.dialogs, state);
    fit.load();
    // Loading can already end the fit; opening the window then would show a dialog over a closed
    // logic.
    if (fit.closed()) return;
    orders::TiltFitWidget w(fit, &p.widget);
    // Must be set before exec(), which blocks until the dialog is closed.
    w.setWindowState(Qt::WindowMaximized);
    w.exec();
  };
#ifdef TELK_HAVE_FITSHEADER
  p.logic.tools().pick_files = [&p](ChosenFiles& chosen) {
    run_files_group_widget(chosen, p.picker_headers, p.dialogs, p.settings, &p.widget);
  };
  // In this and the next two converters the logic is declared before its widget, so the widget,
  // which refers to it, is destroyed first.
  p.logic.tools().bintable_to_fits = [&p](const ChosenFiles& chosen) {
    converters::BintableDialog logic(p.fits_module, chosen);
    BintableWidget w(logic, &p.widget);
    w.exec();
  };
  p.logic.tools().espadons_to_fits = [&p](const ChosenFiles& chosen) {
    converters::EspadonsDialog logic(p.fits_module, chosen);
    EspadonsWidget w(logic, &p.widget);
    w.exec();
  };
  p.logic.tools().keck_tbl_to_fits = [&p](const ChosenFiles& chosen) {
    converters::KeckDialog logic(p.fits_module, chosen, platform::beside_program_dir() / "telk.log");
    KeckWidget w(logic, &p.widget);
    w.exec();
  };
#endif
#ifdef TELK_HAVE_WB_IMAGE
  // processEvents also delivers clicks and timers, so other handlers can run in the middle of the
  // work that calls these hooks.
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
  // One loop fills both averaging slots. The lambda copies variant, since it runs long after the
  // loop variable is gone, while the slot pointer is used only here. It also needs fits_module, so
  // averaging can be built only together with the header layer.
  for (auto [slot, variant] : {std::pair{&tools.average_vectors, averaging::AveragingVariant::Current},
                               std::pair{&tools.average_vectors_2022, averaging::AveragingVariant::Window2022}}) {
    *slot = [&p, variant = variant](const ChosenFiles& chosen) {
      averaging::ShowAveragingWindow(variant, chosen, p.settings.ini_path, p.dialogs, p.fits_module, &p.widget);
    };
  }
  tools.make_average_list = [&p] { averaging::ShowListMaker(p.settings.ini_path, p.dialogs, &p.widget); };
#endif
  p.logic.tools().about = [&p] {
    const std::string title = program_caption();
    platform::AboutBox box("About " + title, title, program_version(), "Spectra extraction utility", &p.widget);
    box.exec();
  };
  // Image and pixels are looked up at each call, so the editor works on whatever is loaded at that
  // moment. The inner callback supplies the window for the model that EditLoadedImageHeader makes.
  p.logic.tools().header_editor = [&p] {
    EditLoadedImageHeader(p.session.image(), p.display.loaded_image(), p.dialogs, [&p](HeaderEditModel& model) {
      platform::DialogHeaderEditPrompts prompts(p.dialogs);
      platform::HeaderEditWidget w(model, prompts, &p.widget);
      w.exec();
    });
  };
  AttachExtractionTools(p.logic, p.settings, p.dialogs, p.headers, p.session, p.display, &p.widget);
#ifdef TELK_HAVE_APERTURES
  // The Apertures WorkShop, its "Prepare Data" dialog and the "Scattered Light Browser". The main window hides
  // while the workshop is open.
  p.logic.on_hide_window = [&p](bool hide) { p.widget.setVisible(!hide); };
  {
    WorkbenchTools& tools = p.logic.tools();
    // Returns true only when the dialog is accepted. Esc gives false, and the workshop then does
    // not open. The prepared images are left in workshop_group, which the workshop hook reads
    // next.
    tools.prepare_workshop_data = [&p](ChosenFiles& chosen) {
      apertures::PrepareDataDialog dialog(chosen, p.workshop_group, p.settings.SwapByte, p.settings.TranImage,
                                          &p.dialogs, &p.widget);
      return dialog.exec() == QDialog::Accepted;
    };
    tools.workshop = [&p](const ChosenFiles& chosen, std::function<void()> closed) {
      WorkbenchData& data = p.logic.data();
      // The margins are copied into the shared values on opening and back again in on_closed, so
      // the workshop starts from the workbench's margins and its changes return.
      p.shared_values.marginY1 = data.margin_top;
      p.shared_values.marginY2 = data.margin_bottom;
      apertures::WorkshopContext c;
      c.group = &p.workshop_group;
      c.chosen = &chosen;
      c.shared = &p.shared_values;
      c.dialogs = &p.dialogs;
      c.ini_path = p.settings.ini_path.string();
      // Evaluated on every call, so a folder stored through set_tilt_folder is used at once; until
      // one is stored, the default path serves.
      c.tilt_folder = [&p] {
        const std::string& tilt = p.settings.extraction.DefaultTiltMaskPath;
        return tilt.empty() ? p.settings.DefaultPath : tilt;
      };
      c.set_tilt_folder = [&p](const std::string& folder) { p.settings.extraction.DefaultTiltMaskPath = folder; };
      c.plot_spectrum = [&p](const std::vector<float>& spectrum) {
        orders::GraphCurves& curves = p.order_tools.curves();
        orders::GraphViewState& view = p.order_tools.graph_view();
        // Pixels are numbered from 1: a spectrum of 128 values is added as the range 1 to 128.
        const int n = static_cast<int>(spectrum.size());
        // On failure the message is shown and the view and the drawn graph stay as they were.
        if (Result r = orders::AddGraphCurve(curves, spectrum, 1, n, p.logic.mode()); !r) {
          p.dialogs.message(r.message());
          return;
        }
        // The view is reset to the full width before drawing; last_x is read after the curve has
        // been added, so it takes the new curve into account.
        view.ViewXFrom = 1;
        view.ViewXTo = curves.last_x;
        orders::PlotGraphCurves(curves, view, p.order_tools.graph());
      };
      c.empty_graph = [&p] {
        // The curves are dropped even when the graph window is hidden; only clearing and
        // repainting its canvas depends on it being visible.
        p.order_tools.curves().empty();
        if (p.order_tools.graph_widget().isVisible()) {
          p.order_tools.graph().graph_canvas().clear();
          p.order_tools.graph_widget().refresh();
        }
      };
      // The new window is built before the assignment destroys the previous one. The old window
      // cannot be released in on_closed, because that callback is stored in the window and would
      // be destroyed while running.
      p.workshop_widget = std::make_unique<apertures::WorkshopWindowWidget>(std::move(c));
      p.workshop_widget->on_closed = [&p, closed = std::move(closed)] {
        // The margins set in the workshop are the workbench's.
        p.logic.data().margin_top = p.shared_values.marginY1;
        p.logic.data().margin_bottom = p.shared_values.marginY2;
        // Called after the margins are copied back, so the caller's handler already sees the new
        // values; an empty function is allowed.
        if (closed) closed();
      };
      p.workshop_widget->show();
    };
    tools.scattered_light = [&p](const std::filesystem::path& sky_image) {
      LoadedImage* image = p.display.loaded_image();
      // Without a loaded image the command does nothing and gives no message.
      if (image == nullptr || !image->loaded()) return;
      apertures::ScatterBrowserContext c;
      // The browser gets the address of the loaded pixels, not a copy of them.
      c.image = &image->pixels;
      c.rotated = image->transpose;
      c.workbench_mode = [&p] { return p.logic.mode(); };
      c.shared = &p.shared_values;
      c.dialogs = &p.dialogs;
      apertures::ShowScatterBrowser(c, sky_image.string(), &p.widget);
    };
  }
#endif
  // The batch extraction's engine lives as long as the program (it keeps the answer to the tilt question) and
  // reads every image with the reading flags of the image loaded in the workbench.
  {
    // The engine keeps a pointer to the extraction settings, and its callback uses p. Settings is
    // declared before logic, whose tool table holds the engine, so it is destroyed later.
    auto engine = std::make_shared<extraction::ExtractImageEngine>(&p.settings.extraction);
    // The flags are fetched when the engine asks, so they follow the image currently loaded; with
    // no image object the default flags apply.
    engine->current_read_flags = [&p] {
      const LoadedImage* image = p.display.loaded_image();
      return image != nullptr ? extraction::ImageReadFlags{image->swap_bytes, image->transpose}
                              : extraction::ImageReadFlags{};
    };
    p.logic.tools().extraction_engine = engine;
    p.logic.tools().tilt.sum_vertical_slit = extraction::SumOrderVerticalSlit;
    p.logic.tools().tilt.sum_tilted_slit = extraction::SumOrderTiltedSlit;
    // Only the argument order changes: the canvas moves to the front. The range should match the
    // vectors, as with 11 to 18 for eight sums.
    p.logic.tools().tilt.plot_two_vectors = [](int first, int last, const std::vector<float>& a,
                                               const std::vector<float>& b, platform::Canvas& picture) {
      orders::PlotTwoVectors(picture, first, last, a, b);
    };
  }
  // Override cursors form a stack in Qt, so every call with true needs one with false, or the wait
  // cursor stays. The picture is redrawn only after the wait window is hidden.
  p.session.show_wait = [&p](bool on) {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    p.wait.show(on);
    if (!on) p.widget.refresh_picture();
  };
}

// Defined here because destroying the owned Parts needs its full definition.
WorkbenchApp::~WorkbenchApp() = default;



StartupOutcome WorkbenchApp::start(const StartupEnvironment& env) {
  Parts& p = *parts_;
  // The callback needs settings and the Log2 table already loaded: the display is configured from
  // the table and the window placed from the settings. Showing comes last, so the window appears
  // in its final place and state.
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

MainWindowWidget& WorkbenchApp::window() { return parts_->widget; }
MainWindowLogic& WorkbenchApp::logic() { return parts_->logic; }
ImageSession& WorkbenchApp::session() { return parts_->session; }
WorkbenchSettings& WorkbenchApp::settings() { return parts_->settings; }
ImageDisplay& WorkbenchApp::display() { return parts_->display; }

StartupEnvironment process_environment(int argc, char** argv) {
  StartupEnvironment env;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc; ++i) env.words.emplace_back(argv[i]);
  std::error_code ec;
  // With an error code, a missing working folder gives an empty path instead of an exception.
  env.current_folder = std::filesystem::current_path(ec);
  env.program_folder = platform::program_dir();
  env.beside_program_folder = platform::beside_program_dir();
  // getenv returns null for an unset variable, and the field then keeps its default.
  if (const char* v = std::getenv("TELKLGD")) env.telklgd = v;
  env.decimal_separator = user_decimal_separator("");
  // Needs the Qt application to exist; with no screen the default size stays.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = screen->size();
    // Window places are stored in twips, so the screen size is converted to match. The tests show
    // 12000 twips as 800 pixels, 15 to a pixel; a 1920 by 1080 screen thus becomes 28800 by 16200.
    env.screen.width = size.width() * platform::kTwipsPerPixel;
    env.screen.height = size.height() * platform::kTwipsPerPixel;
  }
  return env;
}

}  // namespace telk::imagebench

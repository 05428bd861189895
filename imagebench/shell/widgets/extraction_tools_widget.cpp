// The extraction tools attached to the main window: see extraction_tools_widget.hpp.
#include "imagebench/shell/widgets/extraction_tools_widget.hpp"

#include <QApplication>

#include "imagebench/extraction/aperture_normalisation.hpp"
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/extraction_options_widget.hpp"
#include "imagebench/extraction/integration.hpp"
#include "imagebench/shell/batch_files.hpp"
#include "imagebench/shell/image_services.hpp"
#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/main_window.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"

namespace telk::imagebench {

namespace {

// Turns one entry of the file picker into the record the batch works on. The hook pick_group uses
// it for picked files, while read_header gets the same type from a header it reads itself.
extraction::BatchFile batch_file(const ChosenFile& f) {
  extraction::BatchFile b;
  b.path = f.path;
  b.object = f.object;
  b.header_length = f.header_length;
  b.naxis1 = f.naxis1;
  b.naxis2 = f.naxis2;
  b.bzero = f.bzero;
  b.bscale = f.bscale;
  b.bitpix = f.bitpix;
  return b;
}

}  // namespace

// Stores three callables in the tool registry and runs none of them here. They hold references and
// the raw owner pointer, so everything passed in must live as long as the registry can call them.
// Each one asks the display for the loaded image when it is called, so a later image is picked up
// without attaching again.
void AttachExtractionTools(MainWindowLogic& logic, WorkbenchSettings& settings, platform::Dialogs& dialogs,
                           HeaderAccess& headers, ImageSession& session, ImageDisplay& display, QWidget* owner) {
  WorkbenchTools& tools = logic.tools();

  tools.extraction_options = [&logic, &settings, &dialogs, &headers, &session, &display, owner] {
    LoadedImage* image = display.loaded_image();
    if (image == nullptr) return;
    // A working copy of the mask path: the window gets its address, the batch reads it by
    // reference, and it goes back to the image after the window returns.
    std::string mask_path = image->mask_path.string();
    extraction::ExtractionOptionsContext ctx;
    ctx.dialogs = &dialogs;
    ctx.settings = &settings.extraction;
    ctx.current_mask_path = &mask_path;
    ctx.image_path = image->path.string();
    ctx.naxis1 = image->naxis1;
    ctx.naxis2 = image->naxis2;
    ctx.ini_path = settings.ini_path;
    ctx.default_path = settings.DefaultPath;
    ctx.enter_extraction_mode = [&logic] { logic.enter_mode("EXTRACT", MenuSet::C, true); };
    // window_normal is an optional hook; without it the window counts as normal.
    ctx.save_settings = [&logic, &settings] {
      return SaveWorkbenchSettings(settings, logic.window_normal ? logic.window_normal() : true);
    };
    // Captures this call's locals by reference, so it may run only while
    // RunExtractionOptionsWindow below has not returned.
    auto batch = [&](const extraction::ApplyOutcome& outcome, extraction::ExtractionRunView& view) {
      // The engine is looked up at each run, and the shared copy keeps it alive until the run ends
      // even if the registry entry is replaced.
      std::shared_ptr<extraction::ExtractionEngine> engine = logic.tools().extraction_engine;
      if (!engine) {
        dialogs.message("The extraction engine is not part of this build: no image was extracted.",
                        extraction::kExtractionMessageTitle);
        return;
      }
      extraction::IntegrationRequest rq;
      rq.settings = &settings.extraction;
      rq.loaded_image_path = image->path.string();
      // Read at the start of the run, so a mask path changed in the window before that is the one
      // used.
      rq.current_mask_path = mask_path;
      rq.gapless = settings.extraction.Gapless;
      rq.ycut_spline_order = outcome.ycut_spline_order;
      rq.ycut_clip_iterations = outcome.ycut_clip_iterations;
      extraction::IntegrationHooks hooks;
      // Without a registered picker the group is empty. Otherwise the picker fills `chosen` in
      // place and its files are converted in their order.
      hooks.pick_group = [&logic] {
        std::vector<extraction::BatchFile> files;
        if (!logic.tools().pick_files) return files;
        ChosenFiles chosen;
        chosen.job = std::string(kJobExtract);
        logic.tools().pick_files(chosen);
        for (const ChosenFile& f : chosen.files) files.push_back(batch_file(f));
        return files;
      };
      // A header that is not accepted gives nullopt instead of a half-filled record.
      hooks.read_header = [&headers](const std::string& path) -> std::optional<extraction::BatchFile> {
        const HeaderFacts h = headers.read(path);
        if (!h.accepted) return std::nullopt;
        return BatchFileFromHeader(path, h);
      };
      hooks.restore_loaded_image = [&session] { session.reread(); };
      const extraction::IntegrationReport report = extraction::Integration(rq, *engine, view, dialogs, hooks);
      (void)report;
    };
    extraction::RunExtractionOptionsWindow(std::move(ctx), batch, {}, owner);
    // The display is asked again, since the image may have been reread or unloaded meanwhile; with
    // no image the path is dropped.
    if (LoadedImage* img = display.loaded_image()) img->mask_path = mask_path;
  };

  tools.apnormalize = [&logic, &settings, &dialogs, &display] {
    LoadedImage* image = display.loaded_image();
    if (image == nullptr) return;
    // ctx keeps a pointer to this local view, so it must stay in scope until RunApNormalize
    // returns.
    WorkbenchTracingView view = logic.tracing_view();
    extraction::ApNormalizeContext ctx;
    ctx.dialogs = &dialogs;
    ctx.view = &view;
    ctx.image = image;
    ctx.table = &logic.data().apertures;
    ctx.settings = &settings.extraction;
    ctx.enter_mode = [&logic](std::string_view mode) { logic.enter_mode(std::string(mode), MenuSet::None, false); };
    ctx.clear_mode = [&logic] { logic.clear_mode(); };
    ctx.replot = [&display] {
      if (display.handles("menuReplot")) display.run("menuReplot");
    };
    extraction::RunApNormalize(ctx);
  };

  // Pixels, table and image path come from the caller; header, transpose and byte order come from
  // the loaded image. With no image loaded the header is empty, transpose is false and swap_bytes
  // is true.
  tools.clean_cosmic_ray_hits = [&settings, &dialogs, &display, owner](
                                    const std::filesystem::path& image_path, Matrix<float>& pixels,
                                    const orders::ApertureTable& table, bool write_cleaned, bool write_bad_pixels,
                                    const std::string& run_kind) {
    LoadedImage* image = display.loaded_image();
    platform::QtProgress progress(owner);
    extraction::CleanRequest rq;
    rq.image_path = image_path;
    rq.header = image != nullptr ? image->header_copy : std::string();
    rq.pixels = &pixels;
    rq.table = &table;
    rq.write_cleaned = write_cleaned;
    rq.write_bad_pixels = write_bad_pixels;
    rq.run_kind = run_kind;
    // A pointer to the live setting, whereas sigma, gain and read noise are passed by value.
    rq.chunk_limit = &settings.extraction.CleanChunkSizeLimit;
    rq.sigma = settings.extraction.Extraction_Clean_Sigma;
    rq.gain = settings.extraction.ADU;
    rq.read_noise = settings.extraction.NOISE;
    rq.transpose = image != nullptr && image->transpose;
    rq.swap_bytes = image == nullptr || image->swap_bytes;
    rq.progress = &progress;
    rq.dialogs = &dialogs;
    auto outcome = extraction::CleanCosmicRayHits(rq);
    // Redrawn whatever the outcome, because the cleaner was given the pixels themselves.
    if (display.handles("menuReplot")) display.run("menuReplot");
    (void)outcome;  // the cleaner has shown its closing message or its failure
  };
}

}  // namespace telk::imagebench

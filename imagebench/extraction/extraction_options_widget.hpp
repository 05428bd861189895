// The Qt dialog "Extraction options" (IntegSetsForm) over ExtractionOptionsModel; while a batch runs it is the
// processing view (a PictureRunView) of the engine and the cleaner.
#pragma once

#include <functional>

#include "imagebench/extraction/extraction_options_model.hpp"
#include "imagebench/extraction/picture_run_view.hpp"

class QWidget;

namespace telk::extraction {

// The batch after an accepted "Extract", given the window as its processing view.
using RunBatch = std::function<void(const ApplyOutcome&, PictureRunView&)>;
// Main-view points of the engine, drawn by the workbench's image view.
using DrawMainViewPoints = std::function<void(const std::vector<MainViewPoint>&)>;

// Shows the window modally (a new one at every opening) and returns when it has closed.
void RunExtractionOptionsWindow(ExtractionOptionsContext context, RunBatch batch, DrawMainViewPoints points,
                                QWidget* parent);

}  // namespace telk::extraction

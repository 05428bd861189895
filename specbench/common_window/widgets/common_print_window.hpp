// The print window of a Common window ("Print a Common window") and the output of its page: the page drawn once
// by MakePrintPage at the printer's resolution goes whole onto a QPrinter page (full page), so the preview and the
// paper show the same picture. "PDF file..." writes the page into a PDF file of the chosen name.
#pragma once

#include <cstdint>
#include <string>

#include <QImage>

#include "specbench/common_window/common_print.hpp"

class QComboBox;
class QWidget;
class QPrinter;

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class CommonWindowHost;

// The resolution the page is drawn at for a printer or a PDF file.
inline constexpr int kPrintDpi = 300;

// Draws the page of window `w` for A4 (or `paper_mm` when given) in the orientation of `boxes` and puts it on the
// printer (which the caller has set up: printer name or PDF output). The document name is the active dataset's
// Header. Returns false when the printer could not be started.
bool PrintCommonPage(QPrinter& printer, const CommonWindowRecord& w, PrintBoxes boxes);

// Prints window `w` into the PDF file `path` on A4 with the boxes given.
bool PrintCommonPageToPdf(const std::string& path, const CommonWindowRecord& w, const PrintBoxes& boxes);

// The print windows' printer list "Combo1": the installed printers and "PDF file...".
QComboBox* MakePrinterList(QWidget* parent, platform::Dialogs& dialogs);
// The PDF file to print into (save dialog "PDF file", asking before it overwrites); empty when cancelled.
std::string AskPdfFileName(platform::Dialogs& dialogs);
inline constexpr const char* kPrinterProblem =
    "Printer problem... \r\nPerhaps printer is disconnected\r\nor installed incorrectly";

// "Print...": "Save a paper :)" for an empty window, else the print window, modal over `parent`.
void ShowCommonPrintWindow(CommonWindowHost& host, int16_t slot, QWidget* parent);

}  // namespace telk::specbench

// The spectrum record of the spectrum workbench: one per spectrum window, reached by its slot number.
//
// `SpectrumRecord` holds the spectrum (flux and wavelengths of every order), the header values it was read with,
// the names of its side files, and the working state of the measurements made in its window. `SpectrumSlots` is the
// table of records with its in-use flags: slots are taken by the openers (command line, open dialog, project) and
// released when a window closes; a released slot is reused by the open dialog, never by the command line, which
// always appends. Flags hold -1 for true and 0 for false, as every caller of these values expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "common/spectral_frame.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::specbench {

struct SpectrumRecord {
  int16_t SlotIndex = 0;          // the record's own slot, set when its window loads
  std::string ObjectName;         // OBJECT, cut or blank-padded to 10 characters
  std::string ObjectFullName;     // OBJECT whole, without its trailing blanks (FITS files; empty otherwise)
  int16_t OrderCount = 0;         // NAXIS2
  int32_t PixelCount = 0;         // NAXIS1
  uint8_t Naxis3 = 0;             // 0 for a one-dimensional file, else at least 1
  int16_t Bitpix = 0;
  double Bscale = 0.0;
  double Bzero = 0.0;
  int16_t CurrentOrder = 0;       // 1 after loading
  float SignalToNoise = 0.0f;
  int32_t ListSearchStart = 0;
  int32_t LineMarkIndex = 0;
  Matrix<float> Flux;             // (pixel, order): the pixels of one order lie next to each other
  Matrix<float> WorkFlux;         // copy made by the continuum and cleaning tools; empty otherwise
  int32_t HeaderBytes = 0;
  Matrix<int32_t> Wavelength;     // (pixel, order) in units of 0.0001 Angstrom
  std::vector<int16_t> DividedFlags;     // per order, index 0 unused
  std::vector<int16_t> LinearizedFlags;  // per order, index 0 unused
  int16_t AutoReplotLin = 0;      // TELK-AUTOREPLOT-LIN
  std::string FilePath;
  std::string FdsPath;            // empty: wavelengths from the header keywords
  // The version of the spectrum and its FDS file that the window shows (read under the pair's lock when loaded,
  // brought up to date by each write-back): a write-back of the window's content takes PairRewrite(Loaded).
  PairVersion Loaded;
  // The header of the file as the window loaded it (its first HeaderBytes bytes), and the version of the file it
  // is the header of: what a copy of the window's content takes while the window has written nothing back.
  std::string LoadedHeader;
  FileVersion LoadedHeaderVersion;
  std::string CcmPath;
  std::string DivisorPath;
  std::string LineMarksPath;
  std::string LineListFile;
  std::string SynthSpectrumFile;
  std::string LineListType;
  double ViewFirstPixel = 0.0, ViewLastPixel = 0.0;
  double PlotYMax = 0.0, PlotYMin = 0.0;
  double RvShiftInUse = 0.0;      // km/s applied to the wavelengths
  double StoredRvShift = 0.0;     // TELK-RVSHIFT of the file, km/s
  std::string RefRvShift;         // TELK-REFRVSHIFT
  double HelioCorrection = 0.0;   // km/s
  double JdObs = 0.0, HjdObs = 0.0;
  int32_t DateObs = 0;            // yyyymmdd
  std::string TimeObs;
  uint8_t WavenumberScale = 0;    // the file's scale is in 1/cm
  // The medium of the wavelengths (air or vacuum) as the file's cards say it, and that of each order in memory
  // (index 0 unused; empty for a record not read from a file): the Vacuum To Air and Air to Vacuum conversions
  // change an order's, and a write of the wavelengths makes the file's cards say the orders' medium.
  fits::Medium FileMedium = fits::Medium::unknown;
  std::vector<fits::Medium> OrderMedium;
  int16_t WinState = 0;
  int32_t WinLeft = 0, WinTop = 0, WinWidth = 0, WinHeight = 0;  // twips, kept for project files
  double ContinuumLevel = 0.0;
  std::string WriteEwAnswer;      // "YES" or "NO" from the equivalent-width dialog
  std::string QualityWord;
  int32_t CurrentListLine = 0;
  float CurrentListWavelength = 0.0f;  // Angstrom
  std::string CurrentListName;
  double RvPixel = 0.0, RvWavelength = 0.0, RvHelio = 0.0, RvLsr = 0.0;  // last velocity readout (A, km/s)
  double LsrCorrection = 0.0;     // km/s
  double RvInstrumental = 0.0;    // km/s
  double RvLineWidth = 0.0;       // Angstrom
  std::vector<float> DispersionSigma;     // per order, Angstrom; 0 until fitted
  float CurrentListPlo = -1.0f, CurrentListLande = 0.0f;
  std::string CurrentListName8;   // 8 characters
  std::string SubState;           // "WAITING" while a two-step command waits
  std::vector<float> GaussEstimateCurve;
  std::string AnswerWord;         // "YES", "NO" or "OK" from the window's confirmation buttons
  int16_t MarkCount = 0;
  std::string ListFilter;
  int16_t StopLabelDrawing = 0;   // -1 asks a running label drawing to stop
  double ResVel = 0.0;            // RESVEL, -1 when absent
  std::vector<float> MarkX, MarkY;
  std::vector<int16_t> WatFunctionOrder;  // per order: order of the wavelength function read from the file
  // Per order (index 0 unused): the pixels first..last that hold data, as the file's scale gives them (a multispec
  // aperture shorter than the image, IRAF's nw); the flux of the others is NaN. Empty, or an order's {0, 0}: the
  // whole order.
  struct PixelRange {
    int32_t first = 0, last = 0;
    int32_t aperture = 0;  // the aperture number the file gives the order (0: none)
  };
  std::vector<PixelRange> DataPixels;
  std::vector<float> LineMarks;   // wavelengths of the line-marks file, sorted
  // The identification list (LineList of the window).
  std::vector<double> ListWavelengths;
  std::vector<float> ListColumnA, ListColumnB;
  std::vector<double> ListColumnC, ListColumnD;
  std::vector<std::string> ListNames;   // 10 characters each
  std::vector<std::string> ListLabels;  // 12 characters each
  std::vector<std::string> ListCodes;   // Takeda lists: the species code of each line (characters 2-6)
  int16_t ListKindWanted = 0;     // 2 LIN, 3 VALD or polarimetric mask, 4 Takeda
  int16_t MaskEntryCount = 0;
  std::vector<float> MaskLambda1, MaskLambda2;
  std::vector<int16_t> SavedFlags;        // per order: -1 the order equals the file
  float TemplateDepth = 0.0f;
  double TemplateFwhm = 0.0, TemplateCentre = 0.0;
  int32_t TemplatePixel = 0;
  std::string Mode;               // the window's SpectrumMode word
  std::string PreviousMode;
  double DivisorRatio = 0.0, DivisorValue = 0.0, DivisorShift = 0.0;  // telluric tuning
  double KeptDivisorRatio = 0.0;  // R of the last ratio step of a tuning run, 0 = none; outlives the run
  std::string TuningState;        // "RATIO", "SHIFT", "SAVE" or "EXIT"
  uint8_t QuickStep = 0;          // 0, 1 or 2
  double HandFwhmLevel = 0.0, HandFwhmLeftPixel = 0.0, HandFwhmRightPixel = 0.0;
};

// OrderDataPixels - the pixels first..last of order `order` that hold data (1..PixelCount unless the file's scale
// gave the order a shorter length).
SpectrumRecord::PixelRange OrderDataPixels(const SpectrumRecord& record, int order);

// The object name that captions and status panels show: the whole OBJECT when it is longer than the 10 characters
// of ObjectName (a window title does not cut "HD 209458 b" to "HD 209458 "), else ObjectName as it is.
std::string CaptionObjectName(const SpectrumRecord& record);

// WriteBackVersion - the version a write-back of the record's content is made from (PairRewrite(version)): the
// one its window loaded, brought up to date by each write-back since. A record never loaded from its file (made in
// memory) has no known version: its paths are filled in from FilePath and FdsPath, and nothing is compared.
PairVersion& WriteBackVersion(SpectrumRecord& record);

// KeepLoadedHeader - keeps the header of the record's file with the version Loaded (called by the loaders under
// the pair's lock, once Loaded is read).
void KeepLoadedHeader(SpectrumRecord& record);

// ShownHeader - the header of the version of the record's file that its window shows, for a copy of the window's
// content: the header kept at the load while the window has written nothing back since (whatever another program
// did to the file meanwhile), else the file's header, read and then compared with the version the window wrote
// last; fails, naming the file, when it changed since or cannot be read. A record of no known version takes the
// file's header as it stands.
Result ShownHeader(const SpectrumRecord& record, std::string& header);

// SetObjectName - names the record's object after an OBJECT text, both fields at once: ObjectName the text cut or
// blank-padded to 10 characters, ObjectFullName the whole text without its trailing blanks.
void SetObjectName(SpectrumRecord& record, std::string_view object);

// The table of spectrum records, indexed from 1 by slot.
class SpectrumSlots {
 public:
  int16_t slot_count() const { return static_cast<int16_t>(records_.size()); }
  int16_t open_count() const { return open_count_; }
  bool in_use(int16_t slot) const;
  // The record of a slot (1 <= slot <= slot_count()).
  SpectrumRecord& record(int16_t slot);
  const SpectrumRecord& record(int16_t slot) const;

  // A new slot at the end, marked in use, its record in its initial state (the command line and projects).
  int16_t append_slot();
  // The open dialog's rule: the first free slot when windows are open, else a table reset to one slot.
  int16_t take_slot_for_dialog();
  // Closing a window: the record's arrays and values are dropped, the slot is free; the slot count stays.
  void release(int16_t slot);

  int16_t PendingSpectrumIndex = 0;  // the slot the next spectrum window to load takes as its own

 private:
  std::vector<SpectrumRecord> records_;
  std::vector<int16_t> in_use_;  // -1 in use, 0 free
  int16_t open_count_ = 0;
};

}  // namespace telk::specbench

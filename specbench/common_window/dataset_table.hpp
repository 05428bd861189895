// The table window of datasets, windows, order ranges and telluric divisors, without its widgets: the rows of its
// four modes, the ".wave" order-range file, the ".div" reader, the header and activation questions, and the copy
// and move batches over the marked datasets with the scale conversions and divisions of ProcessDataSets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/backend/common_records.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct SpectrumRecord;
class SpectrumSlots;

enum class TableMode { ShowWave, WindowsInfo, DataInfo, ShowDivisors };

// The mode words the openers set: "ShowWave", "WindowsInfo", "DataInfo", "ShowDivisors".
const char* TableModeWord(TableMode mode);

// One data row of the table, with what it stands for.
struct TableRow {
  std::vector<std::string> cells;
  bool spectrum_window = false;  // WindowsInfo: a spectrum window rather than a Common window
  int16_t number = 0;            // WindowsInfo: slot; DataInfo: dataset; ShowWave/ShowDivisors: order
};

struct TableContent {
  std::string caption;                 // the window caption
  std::vector<std::string> titles;     // row 0
  std::vector<int> widths;             // initial column widths in twips (0: fitted or left to the layout)
  std::vector<int> left_aligned;       // columns aligned left
  std::vector<TableRow> rows;
};

// "ShowWave": per order its range, step and resolving power (L/dL empty for a zero step).
TableContent WaveInfoTable(const SpectrumRecord& spectrum);
// The ".wave" file beside the spectrum file, and its text: the order count, the pixel count, then per order
// "order,first,last" in Angstrom; lines end in CR LF.
std::filesystem::path WaveFilePath(const std::string& spectrum_path);
std::string WaveFileText(const SpectrumRecord& spectrum);
// Writes the ".wave" file (whole-file replace); returns its path in the result's message on success.
Result SaveWaveFile(const SpectrumRecord& spectrum);

// "ShowDivisors": the rows of the ".div" file for orders 1..order_count; a failure names the file when it is
// missing or shorter than order_count records of 272 bytes.
ResultOf<TableContent> DivisorTable(const std::filesystem::path& div_file, int16_t order_count);

// "WindowsInfo": every open Common window, then every open spectrum window.
TableContent WindowsInfoTable(const CommonWindowRecords& windows, const SpectrumSlots& spectra);
// The activation question of a WindowsInfo row ("Set Window #3 as active?"); true on Yes.
bool AskActivateWindow(const TableRow& row, const SpectrumSlots& spectra, platform::Dialogs& dialogs);

// "DataInfo": the datasets of window `source`; the mark column is titled "Delete" when it is the only open
// Common window, else "Copy/Move".
TableContent DataInfoTable(const CommonWindowRecords& windows, int16_t source);
TableRow DataInfoRow(const CommonWindowRecord& w, int16_t k);
// Column 1 of a data row: the header question; the answer becomes the Header and the cell's text.
void AskDatasetHeader(CommonWindowRecord& w, TableRow& row, platform::Dialogs& dialogs);
// Column 0 of a data row: "Set Dataset  #k as active?"; Yes makes it active. True when changed.
bool AskActivateDataset(CommonWindowRecord& w, int16_t k, platform::Dialogs& dialogs);

// The operation chosen in the table and its parameters (Text1 to Text3).
struct ProcessRequest {
  std::string operation = "no conversion";
  std::string text1 = "0.0";  // L0 [A], half width (points) or the lower segment limit (pixels)
  std::string text2 = "20";   // polygonal chain: line width (pixels)
  std::string text3 = "7";    // polygonal chain: points of the running mean
};

// The operations of the table's list.
const std::vector<std::string>& ProcessOperations();

// ProcessDataSets - appends to window `target` one dataset made from the active dataset of `source` by the
// request's operation; `chain_file` is the chain node file of the polygonal chain. Returns the new dataset's
// number, 0 when nothing was appended (a refused question, a refused parameter with its message).
int16_t ProcessDataSets(CommonWindowRecords& windows, int16_t source, int16_t target, const ProcessRequest& request,
                        const std::filesystem::path& chain_file, platform::Dialogs& dialogs);

// "Add to... ->": every marked dataset (in the given order) processed into the window captioned `target_caption`;
// the source's active dataset is restored and the chain node file removed afterwards. Returns how many were
// appended; "null" gives "Can't COPY to NULL. MOVE is valid only".
int AddToBatch(CommonWindowRecords& windows, int16_t source, const std::string& target_caption,
               const std::vector<int16_t>& marked, const ProcessRequest& request,
               const std::filesystem::path& chain_file, platform::Dialogs& dialogs);

// "<- Move to...": the marked datasets processed into the target (none for "null"), then those copied (all of
// them for "null") deleted from the source, the highest number first. Returns how many were deleted.
int MoveToBatch(CommonWindowRecords& windows, int16_t source, const std::string& target_caption,
                std::vector<int16_t> marked, const ProcessRequest& request, const std::filesystem::path& chain_file,
                platform::Dialogs& dialogs);

}  // namespace telk::specbench

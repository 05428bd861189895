// The line-mask commands of the spectrum window without widgets: the CCF-chunks mask read at the start of its
// mode, the simple line mask's records (a fitted line or a chosen list line), and the line width of the masks
// taken from the shown range. The polarimetric block is FinishPickListLinesInRange's (list_lookups.hpp), the
// Takeda records AppendEwToTakedaLists' (ew_list_files.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct SpectrumRecord;

// What "Make CCF-chunks mask" does with an existing ".ccfm" file.
struct CcfMaskStart {
  bool proceed = true;  // false: the user declined a new mask over a wrong file; the command ends
  bool has_text = false;  // the text window receives `text` (marked saved); false with proceed: empty window
  std::string text;
};

// LoadCcfMask - reads `path` into MaskEntryCount, MaskLambda1 and MaskLambda2 (sorted by Lambda_1, each with its
// own Lambda_2). A missing file starts with no chunks; fewer than two non-blank lines empty the text window. A
// first line other than "TELK CCF CHUNKS" asks "MASK file found. Unfortunately, it is incorrect. Create new
// mask?" (Yes/No): No ends the command, Yes starts with no chunks.
CcfMaskStart LoadCcfMask(SpectrumRecord& record, const std::filesystem::path& path, platform::Dialogs& dialogs);

// AddSimpleMaskEntry - a fitted line joins the simple mask: with the fit's centre x0 (pixels) inside
// 1..PixelCount, the centre wavelength (A, interpolated in the integer scale; x0 in the last pixel gives its
// wavelength) joins MaskLambda1 (sorted ascending) and the record "centre width first last" CR LF is returned with
// the wavelength. Nothing (and nothing recorded) for a centre outside the order or a value that is not finite.
struct SimpleMaskEntry {
  double wavelength = 0.0;  // A, before the mask's 32-bit rounding
  std::string record;
};
std::optional<SimpleMaskEntry> AddSimpleMaskEntry(SpectrumRecord& record, double centre_px, double hwhm_px,
                                                  int32_t first, int32_t last);

// SimpleMaskListRecord - a chosen list line: the label of the current list line becomes "@ <value> @" (12
// characters) and the record "<value> <CurrentListName8>" CR LF is returned.
std::string SimpleMaskListRecord(SpectrumRecord& record, const std::string& value);

// "Set LinesMask Line Width (km/s)": the velocity width of the shown range of the current order.
struct MaskWidthAnswer {
  bool accepted = false;
  int32_t width_kms = 0;
  std::string message;  // "Total Line width set to <w> km/s " or the range refusal
};
MaskWidthAnswer LineMaskWidthFromView(const SpectrumRecord& record);

// CCF chunks: one more chunk (start, end in A), the arrays grown by 10 entries of 1e15 when full, then the
// chunks sorted by their start with the diminishing-gap exchange sort.
void AddCcfChunk(SpectrumRecord& record, float start, float end);
void SortChunks(std::vector<float>& starts, std::vector<float>& ends, int32_t count);
// "TELK CCF CHUNKS", CR LF, then "<start> <end>" CR LF per chunk.
std::string CcfChunksText(const SpectrumRecord& record);

}  // namespace telk::specbench

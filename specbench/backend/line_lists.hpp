// Identification line lists of a spectrum window: the loader of every list format the workbench reads (the binary
// LIN files in their seven types, VALD extracts, Takeda lists and plain text lists), the VALD reader and the sorts.
//
// The list lives in the window's SpectrumRecord (LineListFile, LineListType, ListWavelengths, ListNames,
// ListLabels, ListColumnA..D, ListCodes). The arrays are 0-based: list line number k (the record number of the
// in-memory types, as shown and stepped by the window) is element k - 1. Names are blank-padded to 10 characters;
// labels are empty after loading ("@" marks a line that was written out).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The record layout of one binary LIN type.
struct LinLayout {
  const char* type;          // the type word stored in LineListType
  int32_t record_length;     // bytes per record
  int32_t header_records;    // records before the first data record
  int32_t first_data_record; // record number (from 1) of the first line
};

// The layout of a binary type word ("WIDTH", ..., "DISPERS!"); none for SIMPLE, VALD and TAKEDA.
std::optional<LinLayout> LinLayoutOfType(std::string_view type);

// The type word of a list file: VALD / TAKEDA by the extension (last three characters of the path, any case),
// else the binary tag at the start of the bytes (exact), else SIMPLE.
std::string LineListTypeOf(std::string_view path, std::string_view first_bytes);

// Number of whole data records of a binary list of `file_length` bytes (a cut last record is not counted);
// 0 or below when the file holds no data record.
int64_t LinDataRecordCount(const LinLayout& layout, int64_t file_length);

// One data record of a binary list, decoded: wavelength in Angstrom and the name as the type stores it
// (4 characters for WIDTH and ERMAK1, "species depth" for WIDTHNEW, 8 for RV and MAGNIT, 4 for IDENTIFY,
// 10 for DISPERS!), plus the two Singles of RV and MAGNIT records (plo, Lande; 0 for the others).
struct LinRecord {
  double wavelength = 0.0;
  std::string name;
  float plo = 0.0f;
  float lande = 0.0f;
  float value = 0.0f;  // the Single beside the name: WIDTHNEW's depth, DISPERS!'s value (0 for the others)
};
// `record` holds exactly layout.record_length bytes.
LinRecord DecodeLinRecord(const LinLayout& layout, std::string_view record);

// Shows a caption on the window while a long list loads; the empty text puts the window's own caption back.
using CaptionSink = std::function<void(const std::string&)>;

// LoadLineList - reads the list named by LineListFile into the record (see the file comment).
// Failures show "Bad file name or path" (the folder does not exist) or "File access error", empty the list and
// clear LineListFile; LineListType keeps the word found. A binary list without a whole data record, a VALD or
// Takeda file without a data line and a plain list without an item are such failures.
void LoadLineList(SpectrumRecord& record, platform::Dialogs& dialogs, const CaptionSink& caption = {});

// ReadValdLineList - reads a VALD extract (`lines`: the lines of the file) into the list arrays, which the caller
// has sized to `line_count` elements; `line_count` leaves as the number of data lines. Reports its own errors
// ("VALD file Error: 1" when the column header is not among the first 99 lines; " Error <code>  Check file <path>"
// otherwise) and keeps what it read up to the failure.
void ReadValdLineList(SpectrumRecord& record, const std::string& path, const std::vector<std::string>& lines,
                      int32_t& line_count, platform::Dialogs& dialogs);

// Sorts elements 1..count by wavelength, ascending, carrying names, labels and columns A and B (the Takeda sort
// carries columns C and D and the species codes as well). In place, without recursion.
void SortLineListByWavelength(SpectrumRecord& record, int32_t count);
void SortTakedaLineListByWavelength(SpectrumRecord& record, int32_t count);

}  // namespace telk::specbench

// What the nine console image tools share: file arguments ("@list" files and wildcard patterns of the current
// folder), the FITS card reader of the tools, header sizes, data units as 32-bit floats, and the console lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/big_array.hpp"
#include "common/fits_content.hpp"
#include "common/result.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"

namespace telk::consoletools {

// Pixels of an image as 32-bit floats, first axis fastest.
using FloatImage = BigArray<float>;

inline constexpr std::size_t kCardBytes = 80;
inline constexpr std::size_t kBlockBytes = 2880;

enum class ByteOrder { Big, Little };

// Header size of a header of `cards` cards (END counted): cards x 80 rounded up to a multiple of 2880.
std::int32_t fits_header_size(std::int64_t cards);

// The keys a tool reads from a header; status 0 when read, -1 when not.
struct ImageKeys {
  std::int32_t header_length = 0;
  std::int16_t bitpix = 0;
  std::int32_t naxis1 = 0;
  std::int32_t naxis2 = 0;
  double bscale = 1.0;
  double bzero = 0.0;
  std::int16_t status = -1;
  // Card numbers (1-based) of the BITPIX, BSCALE and BZERO cards; 0 when absent.
  int bitpix_card = 0;
  int bscale_card = 0;
  int bzero_card = 0;
  int end_card = 0;
  // The BLANK card of an integer image (its number, 0 when absent, and the raw value that marks a pixel without
  // data), and the number of planes of the axes behind the second (1 for an image of one or two axes).
  int blank_card = 0;
  double blank = 0.0;
  std::int64_t planes = 1;
};

// The cards of a header, read as 80-byte records up to and including the END card (the suite's card core).
// Empty when the file cannot be read or does not begin with "SIMPLE"; `problem` says which. A file without END
// gives its cards up to the end of the file and problem NoEnd.
enum class HeaderProblem { None, Missing, NotSimple, NoEnd };
struct HeaderCards {
  std::vector<std::string> cards;  // each exactly 80 characters
  HeaderProblem problem = HeaderProblem::None;
};
HeaderCards read_header_cards(const std::filesystem::path& path);

// Number of the first card (1-based) among cards[first-1 .. last-1] that begins with the whole keyword
// (fits::card_begins_with_keyword, so the multi-word HIERARCH keywords are found too), or 0.
int find_card(const std::vector<std::string>& cards, std::string_view keyword, int first, int last);

// Value text of a FITS card as the tools read it: between column 10 and the first "/" (the whole rest when
// there is none). Used for numbers.
std::string_view numeric_field(std::string_view card);

// Value text of a card the way the table tools show it: with two or more apostrophes, the text between the
// first and the last one (trailing blanks removed); with exactly one, "-"; without any, the first word after
// the first "=" (after column 0 when none), or "-" when there is no word or no blank follows it before column 80.
std::string card_value_text(std::string_view card);

// The value text of a card as a cell of the TAB-separated tables (Hdrpeek, Inskeys): card_value_text with a
// doubled apostrophe inside a quoted string read as one ("O''Brien" is O'Brien) and TAB, CR, LF and NUL replaced
// by a blank, so that a header value can never break a row or a column.
std::string table_value_text(std::string_view card);

// The number in the value text (card_value_text) of the first card holding the keyword among all `cards`;
// 0 when no card holds it or its value is not a number.
double keyword_number(const std::vector<std::string>& cards, std::string_view keyword);

// The card reader of the image tools: BITPIX, BSCALE, BZERO, NAXIS1, NAXIS2 sought among cards 2..n-1.
// BSCALE of 0 becomes 1; BITPIX (16 bits) and NAXISn (32 bits) beyond their fields saturate, so the callers' checks
// refuse them. With `report_missing`, a missing file prints " >> Cannot find file " and the name.
ImageKeys get_fits_info(const std::filesystem::path& path, bool report_missing, std::ostream& out);

// Reads the data unit behind the header as physical values (raw x BSCALE + BZERO in 64 bits, rounded once to
// 32 bits). BITPIX 16, 32 and -32 are accepted; any other prints "ERROR: BITPIX ALLOWED 16 or 32 or -32" and
// the name and returns false. `header` receives the header bytes when not null. A header without a positive
// NAXIS1 and NAXIS2, or a file shorter than its header and data announce, prints a line naming the file and
// returns false. Pixels of an integer image that hold its BLANK value become NaN (the float form of "no data").
bool read_data_unit(const std::filesystem::path& path, const ImageKeys& keys, ByteOrder order,
                    FloatImage& image, std::string* header, std::ostream& out);

// Checks, without reading it, that the data unit can be read: BITPIX 16, 32 or -32 (else the BITPIX error line),
// NAXIS1 and NAXIS2 both positive and a file long enough for its header and data (else a line naming the file).
bool check_data_unit(const std::filesystem::path& path, const ImageKeys& keys, std::ostream& out);

// Reads `rows` rows from row `first_row` (0-based) of a checked data unit, open for reading as `fd`, as physical
// values into `values` (rows x NAXIS1 floats), the BLANK pixels of an integer image as NaN (as read_data_unit).
// False when the read fails. Several threads may read one descriptor.
bool read_data_rows(int fd, const ImageKeys& keys, ByteOrder order, std::int64_t first_row, std::int64_t rows,
                    float* values);

// Appends values as IEEE 32-bit floats in the given byte order.
void append_floats(std::string& bytes, const FloatImage& values, ByteOrder order);
void append_floats(std::string& bytes, const float* values, std::size_t count, ByteOrder order);

// Pads a finished big-endian FITS file with zeros to a multiple of 2880 bytes.
void pad_to_block(std::string& bytes);

// The units behind the primary unit of a file held whole (fits::units_behind_primary, which the spectrum writers
// share).
using fits::units_behind_primary;

// The BLANK card belongs to integer data only; a header copied in front of float data has it blanked out
// (a blank card in its place, so the other cards keep their numbers).
void blank_out_blank_card(std::string& header, const ImageKeys& keys);

// Why the primary unit of a FITS file holds no image that the tools can read, for a refusal line behind the file
// name: "holds random groups (GROUPS = T), not an image", "holds a header only (NAXIS = 0), no image", or, for a
// primary unit without data that has extensions behind it, "has no image in its primary unit (NAXIS = 0); the
// extension behind it, <what it holds>, is not read" (a binary table, an ASCII table, a compressed image, an
// image, or an extension of another type). Empty for any other file, whose sides the tools' own checks judge.
std::string primary_unit_problem(const std::filesystem::path& path);

// An 80-character card: `text` blank-padded (or cut) to 80 characters.
std::string card(std::string_view text);

// The console line of a failed write: " >> Cannot write <name>: <cause>" (the failure's message names the file).
std::string write_failure_line(const Result& failure);

// True when `path` may be written: it does not exist, or the user may write it. A write-protected file (raw
// frames kept read-only) is not replaced although its folder would allow the rename that replaces it; false
// with the line " >> Cannot write <name>: Permission denied" on `out`.
bool may_write(const std::filesystem::path& path, std::ostream& out);

// Writes a whole file through a temporary file renamed over the target; false (and a line on `out` naming
// the file) when it could not be written, or when the target is write-protected (may_write). Under `held`, the
// tool's PairRewrite of the spectrum the file is (or belongs to), held from before the tool read what it changes
// to this rename: a write without it does not compile, and one that is not held writes nothing and says why. The
// output goes through the one output path (telk::write_output; a spectrum made from another file keeps any FDS
// file beside it).
bool write_whole_file(const PairRewrite& held, const std::filesystem::path& path, const std::string& bytes,
                      std::ostream& out);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The names a file argument yields: "@list" (one name a line, up to the end of the file or the first empty
// or blank line) or a wildcard pattern of the current folder (bare names, in name order). For a pattern,
// `matched_pattern` is set true.
struct FileArgument {
  std::vector<std::string> names;
  bool is_pattern = false;
  bool list_missing = false;  // "@list" whose file cannot be read
};
FileArgument list_of_files(std::string_view argument);

// The names of a file argument given as the run of words a shell expanded it into (platform::run_forward and
// its kin): one word is a pattern, a plain name or an "@list" as for list_of_files; several words are the names
// themselves, in the order given, and count as a pattern (is_pattern) as the quoted pattern would.
FileArgument files_of_run(const std::vector<std::string>& run);

// The run of words that an unquoted pattern became, found as platform::run_forward and run_backward find it
// (words that name plain files), but continued over words that name any other existing entry too (a folder, a
// pipe, a link to nothing): such an entry among the shell's matches must not end the run and leave the names
// behind it to be read as the tool's other arguments; the tool names it for what it is. A word of `stop` (an
// operation sign such as "/", which is a folder too) never joins the run unless it names a plain file.
platform::WordRun names_forward(const std::vector<std::string>& words, std::size_t at,
                                const std::vector<std::string>& stop = {});
platform::WordRun names_backward(const std::vector<std::string>& words, std::size_t keep_before);

// What keeps a file from being read as FITS, for a line on standard error: empty when the file begins with
// "SIMPLE" and has an END card; else "not found", "is not a file" (a folder), "is empty", "cannot be read",
// "is not a FITS file (no SIMPLE card)" or "has no END card".
std::string fits_file_problem(const std::filesystem::path& name);

// Matches of a wildcard pattern ("*", "?", letter case ignored) in the pattern's folder (the current folder
// when it has none), with the pattern's folder part in front, sorted by name.
std::vector<std::string> search_pattern(std::string_view pattern);

// Fixed-width fields of the image lines: Fortran-like I and F edit descriptors (asterisks when too wide).
std::string int_field(std::int64_t value, int width);
std::string fixed_field(double value, int width, int decimals);

// The image line of a tool: the name without trailing blanks, then, each behind one blank and right-aligned, the
// header length (6 columns), BITPIX (`bitpix_width`), NAXIS1 and NAXIS2 (`naxis_width` each), BSCALE (5 columns,
// one decimal) and BZERO (8 columns, one decimal).
std::string image_line(std::string_view name, const ImageKeys& keys, int bitpix_width, int naxis_width);

// Number in free format for message lines: shortest text of the value, no leading blank.
std::string free_number(double value);

// Prints usage lines, each with one leading blank, then waits for Enter when standard input is a terminal.
void print_usage(const std::vector<std::string>& lines, bool wait_for_enter, std::ostream& out);
void wait_for_enter_if_terminal();

// Text without its trailing blanks.
std::string_view trim_right(std::string_view text);

// Renames without ever replacing an existing file, under `held` (the PairRewrite of the folder, held to the last
// rename; one that is not held renames nothing); empty on success, else the reason.
std::string rename_without_replacing(const PairRewrite& held, const std::string& from, const std::string& to);

// A name for a ".old" copy that never replaces an earlier copy: "<name>.old", else "<name>.old2", ".old3", ...
std::filesystem::path fresh_old_copy_name(const std::filesystem::path& name);

}  // namespace telk::consoletools

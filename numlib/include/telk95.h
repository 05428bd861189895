/* telk95 - the frame of the suite's numerical library (libtelk95.so)
 *
 * Every exported routine is an extern "C" symbol with its plain name in capitals and the exact argument list of
 * its family header: all arguments by reference, integers of the declared width (int16_t or int32_t), reals
 * float or double, and a text as its address followed at once by its 32-bit length passed by value.
 * Two-dimensional arrays run with the first index fastest; descriptions count indices from 1.
 *
 * Names: the original platform bound decorated names ("_CALCVA@104", N = 4 x argument words). Decorated names
 * are not ELF symbols, so telk95_lookup() maps both the plain and the decorated form to the entry, and refuses a
 * decorated name whose byte count is not the routine's. A routine of the table that this build does not contain
 * is reported as missing.
 *
 * Trouble: the routines never end the process and never wait. A routine that cannot open, read or write a file
 * records a failure (telk95_failed() / telk95_failure_text()) and returns with its outputs as far as they got;
 * callers clear it with telk95_clear_failure() before a call and test it after. Diagnostic lines (the texts
 * each routine's header names) go to the diagnostic sink, standard output unless the caller installs another.
 *
 * Concurrency: routines keep static work storage, as the callers expect; call them from one thread.
 */
#ifndef TELK_NUMLIB_TELK95_H
#define TELK_NUMLIB_TELK95_H

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {

/* One entry of the export table. */
struct Telk95Export {
  const char* name;      /* plain name, capitals */
  int32_t words;         /* argument words: decorated name carries 4 x words */
  int32_t texts;         /* text arguments among them (each takes one word for its length) */
  const char* family;    /* family header that declares it */
};

/* The whole table of exported routines (63 entries), in family order; count in *count. */
const Telk95Export* telk95_exports(int32_t* count);

/* Address of the routine named `name` (plain "CALCVA" or decorated "_CALCVA@104"), or NULL when the name is not
 * in the table, the decorated byte count is wrong, or this build does not contain the routine. */
void* telk95_lookup(const char* name);

/* Failure record of the file routines. */
int32_t telk95_failed(void);
const char* telk95_failure_text(void);
void telk95_clear_failure(void);

/* Diagnostic lines: `sink` receives each line without its line end; NULL restores standard output. */
typedef void (*Telk95DiagnosticSink)(const char* line);
void telk95_set_diagnostic_sink(Telk95DiagnosticSink sink);

}  /* extern "C" */

namespace telk95 {

/* A text argument of a routine: the first `length` characters, trailing blanks removed (Fortran-style texts are
 * blank-padded; a file name never ends in blanks). */
std::string text_argument(const char* text, int32_t length);

/* Routines record their trouble and write diagnostic lines through these. */
void fail(std::string_view message);
void diagnostic(std::string_view line);

/* True when the export table names `plain`. */
bool in_export_table(std::string_view plain);

}  // namespace telk95

#endif

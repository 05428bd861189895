// Library frame: export table, name look-up, failure record and diagnostic lines.

#include "numlib/include/telk95.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The table of exported routines: plain name, argument words, texts, family header.
constexpr Telk95Export kExports[] = {
    {"UNIXFITSBODYIO_R4", 10, 2, "fits_io.h"},
    {"UNIXFITSBODYIO_R8", 10, 2, "fits_io.h"},
    {"UNIXIOR4", 12, 2, "fits_io.h"},
    {"CPI2TOR4I", 4, 0, "pixel_conversion.h"},
    {"CPI4TOR4I", 4, 0, "pixel_conversion.h"},
    {"CPR4TOR4I", 4, 0, "pixel_conversion.h"},
    {"TRAN16", 4, 0, "pixel_conversion.h"},
    {"TRAN32", 4, 0, "pixel_conversion.h"},
    {"TRAN32I", 4, 0, "pixel_conversion.h"},
    {"BZRBSC", 5, 0, "pixel_conversion.h"},
    {"SWAP16BIT", 3, 0, "pixel_conversion.h"},
    {"SWAP32BIT", 3, 0, "pixel_conversion.h"},
    {"SWAP64BIT", 3, 0, "pixel_conversion.h"},
    {"READDIB1", 8, 0, "bitmaps.h"},
    {"READDIB2", 8, 0, "bitmaps.h"},
    {"READIRAFMASK_APERTURES", 6, 1, "iraf_database.h"},
    {"GETIRAFMASK_NORDERS", 2, 1, "iraf_database.h"},
    {"FINDGAIN1", 18, 0, "image_arithmetic.h"},
    {"SUBTIMAGE", 3, 0, "image_arithmetic.h"},
    {"DIVIMAGE", 4, 0, "image_arithmetic.h"},
    {"MEDIANFILT", 5, 0, "image_arithmetic.h"},
    {"AVEOFIMG", 5, 0, "image_arithmetic.h"},
    {"READASC2FILE", 12, 2, "image_arithmetic.h"},
    {"COUNTFILEROWS", 3, 1, "image_arithmetic.h"},
    {"CALCVA", 26, 1, "velocity.h"},
    {"SLA_CALDJ", 5, 0, "velocity.h"},
    {"SLA_DJCAL", 4, 0, "velocity.h"},
    {"SLA_GMST", 1, 0, "velocity.h"},
    {"SYCLEW", 8, 0, "surface.h"},
    {"GETW", 8, 0, "surface.h"},
    {"CALCERROR", 9, 0, "surface.h"},
    {"OVERLSQ", 6, 0, "surface.h"},
    {"POLYFIT", 10, 0, "regression.h"},
    {"REGRPARABOLIC", 6, 0, "regression.h"},
    {"REGRPARABOLICR8", 6, 0, "regression.h"},
    {"PARCORR", 4, 0, "regression.h"},
    {"RANGCORR", 4, 0, "regression.h"},
    {"ARRR", 8, 0, "regression.h"},
    {"SPLN", 9, 0, "natural_splines.h"},
    {"SPLINES", 10, 0, "natural_splines.h"},
    {"SPLINE2", 12, 0, "natural_splines.h"},
    {"SPLINE4", 12, 0, "natural_splines.h"},
    {"SPLINE_NEWX", 11, 0, "natural_splines.h"},
    {"SPLINE_NEWX_R8", 11, 0, "natural_splines.h"},
    {"VB05BD", 11, 0, "spline_lsq.h"},
    {"VB06AD", 13, 0, "spline_lsq.h"},
    {"TG01BD", 6, 0, "spline_lsq.h"},
    {"SMOO", 6, 0, "running_filters.h"},
    {"SMOO2", 7, 0, "running_filters.h"},
    {"SIGMAP", 6, 0, "running_filters.h"},
    {"MEDIANFILTER", 8, 0, "running_filters.h"},
    {"MEDIANVALUE", 5, 0, "running_filters.h"},
    {"LCD", 9, 0, "continuum.h"},
    {"CURVEFIT", 18, 0, "profile_fit.h"},
    {"TELKFIT", 14, 0, "peak_fits.h"},
    {"EXTONEPEAK", 11, 0, "peak_fits.h"},
    {"EXTTWOPEAKS", 13, 0, "peak_fits.h"},
    {"EXTONEPKSMOO", 12, 0, "peak_fits.h"},
    {"SAVGOL", 6, 0, "savgol.h"},
    {"GAUSS_C", 3, 0, "profile_functions.h"},
    {"LORENTZ_C", 3, 0, "profile_functions.h"},
    {"GAUSSCONV_PIXSPACE", 4, 0, "profile_functions.h"},
    {"RAN3", 1, 0, "profile_functions.h"},
};

constexpr int32_t kExportCount = static_cast<int32_t>(sizeof kExports / sizeof kExports[0]);
// Adding or removing a table row stops the build until this number is changed with it.
static_assert(kExportCount == 63);

// Linear scan with an exact, case-sensitive match. The result points into the static table, so it
// stays valid for as long as the library is loaded; a null result means the name is not exported.
const Telk95Export* find_export(std::string_view plain) {
  for (const auto& e : kExports)
    if (plain == e.name) return &e;
  return nullptr;
}

// Handle of this library itself, so that look-ups never find a same-named symbol of the calling program.
void* own_handle() {
  // The initialiser runs once, at the first look-up; later calls reuse the handle it found,
  // including the fallback.
  static void* handle = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&telk95_lookup), &info) == 0 || info.dli_fname == nullptr) return RTLD_DEFAULT;
    // RTLD_NOLOAD yields a handle only for an object that is already loaded, so no second copy is
    // brought in. The handle is never closed, because it is kept for all later look-ups.
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    return h ? h : RTLD_DEFAULT;
  }();
  return handle;
}

std::string g_failure;
// Kept apart from the text, so that a failure with an empty message still counts as one.
bool g_failed = false;
Telk95DiagnosticSink g_sink = nullptr;

}  // namespace

extern "C" {

const Telk95Export* telk95_exports(int32_t* count) {
  if (count) *count = kExportCount;
  return kExports;
}

// Accepts a plain name or the decorated form _NAME@bytes. "_CPI2TOR4I@16" gives the name CPI2TOR4I
// and 16 bytes, which agrees with its 4 argument words. The table is consulted before dlsym, so a
// symbol without a table row is not found even if the library defines it.
void* telk95_lookup(const char* name) {
  if (name == nullptr) return nullptr;
  std::string_view text(name);
  std::string_view plain = text;
  bool decorated = false;
  int32_t bytes = 0;
  if (!text.empty() && text.front() == '_') {
    decorated = true;
    auto at = text.rfind('@');
    // The position must be at least 2 to leave one character between the underscore and the last
    // @: "_@16" has it at 1 and is refused.
    if (at == std::string_view::npos || at < 2) return nullptr;
    plain = text.substr(1, at - 1);
    auto digits = text.substr(at + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
    // The byte count must fill the whole rest of the text: an empty count, "16x" and a number too
    // large for 32 bits are all refused.
    if (ec != std::errc() || end != digits.data() + digits.size()) return nullptr;
  }
  const Telk95Export* entry = find_export(plain);
  if (entry == nullptr) return nullptr;
  if (decorated && bytes != 4 * entry->words) return nullptr;
  // The view may end at the @ rather than at a NUL, while dlsym needs a terminated string.
  std::string symbol(plain);
  return dlsym(own_handle(), symbol.c_str());
}

int32_t telk95_failed(void) { return g_failed ? 1 : 0; }
// The pointer refers to the record itself, so callers copy the text if they need it after the
// record is cleared or a new failure is stored.
const char* telk95_failure_text(void) { return g_failure.c_str(); }
// Until this is called the first message stays in place, so a caller clears the record before a
// call whose outcome it wants to judge.
void telk95_clear_failure(void) {
  g_failed = false;
  g_failure.clear();
}

// A null sink sends the lines back to standard output.
void telk95_set_diagnostic_sink(Telk95DiagnosticSink sink) { g_sink = sink; }

}  // extern "C"

namespace telk95 {

std::string text_argument(const char* text, int32_t length) {
  // Refusing negative lengths here also keeps the casts to size_t below from turning them into
  // huge counts.
  if (text == nullptr || length <= 0) return {};
  // A C caller may pass a shorter NUL-terminated text with a generous length: nothing after its NUL is read.
  const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));
  // Without a NUL inside the given length the whole length is taken, so blank-padded text needs no
  // terminator: "ab  " with length 4 becomes "ab".
  const size_t used = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : static_cast<size_t>(length);
  std::string s(text, used);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void fail(std::string_view message) {
  // The first failure of a call is the one worth showing; later ones follow from it.
  if (!g_failed) g_failure = std::string(message);
  g_failed = true;
}

void diagnostic(std::string_view line) {
  // The copy supplies the NUL the sink's C string needs. It is gone when this function returns, so
  // a sink must not keep the pointer.
  std::string copy(line);
  if (g_sink) {
    g_sink(copy.c_str());
  } else {
    std::fwrite(copy.data(), 1, copy.size(), stdout);
    // The line end is added only here; a sink receives the line without one.
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

// Takes the plain form only, so a decorated name gives false; it checks the table without
// resolving the symbol.
bool in_export_table(std::string_view plain) { return find_export(plain) != nullptr; }

}  // namespace telk95

// Helpers of the velocity-correction window that fill its boxes: the fixed observatory table, the object look-up
// at the SIMBAD service (its page for the user, or the coordinates of the object read from a script query), and
// the paste of six blank-separated coordinate fields typed into the RA-hours box.
//
// The look-up is asynchronous: `UrlFetcher` starts a GET request and reports its reply later through a callback,
// so the window keeps answering while the answer travels (the Qt Network implementation is in widgets/).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telk::specbench {

// One row of the observatory table: the name shown in the list and the site in degrees (longitude east positive,
// latitude north positive) and kilometres.
struct ObservatoryRow {
  const char* name;
  double longitude_deg;
  double latitude_deg;
  double altitude_km;
};

// The 15 sites of the table (rows 0..14); row 15, "Last entry", shows the remembered observatory.
inline constexpr int kLastEntryRow = 15;
const std::vector<ObservatoryRow>& ObservatoryTable();
// The 16 names of the list, "Last entry" last.
std::vector<std::string> ObservatoryListNames();

// The default base address of the service ([Simbad] BaseURL overrides it; a mirror may be plain HTTP).
inline constexpr const char* kSimbadDefaultBase = "https://simbad.cds.unistra.fr";

// Whether the identifier holds a control character (such an identifier is refused before any request).
bool HasControlCharacter(std::string_view text);

// The object's page: base + "/simbad/sim-id?Ident=" + the identifier with "_" and blanks as "+" and every other
// byte outside the unreserved set percent-encoded ("+" as %2B). The identifier is trimmed first.
std::string SimbadPageUrl(std::string_view base, std::string_view identifier);

// The coordinate query: base + "/simbad/sim-script?script=" + the format line (first identifier, a bar, the
// sexagesimal position, "$", the spectral type) + "%0a" + the whole identifier percent-encoded (a blank as %20).
std::string SimbadScriptUrl(std::string_view base, std::string_view identifier);

// The six position boxes and the sign box that the paste fills.
struct PastedPosition {
  std::string ra_hour, ra_min, ra_sec;
  bool negative = false;
  std::string dec_deg, dec_min, dec_sec;
};
// The position boxes filled from an answer line: the paste's boxes and the epoch.
struct LookedUpPosition : PastedPosition {
  std::string epoch = "2000.0";
};

// ParseSimbadAnswer - the position of the first answer line that is not blank, does not begin with "FORMAT" (any
// case) and holds both "|" and "$": the text after the first "|" up to and including the first "$", split at
// blanks and tabs into at most 6 fields. Nothing when no line qualifies.
std::optional<LookedUpPosition> ParseSimbadAnswer(std::string_view answer);

// PasteCoordinates - the first six blank-separated fields of `text`; nothing unless at least six come out. Only a
// sign is stripped from the degree field; "negative" is whether that sign was "-" (an unsigned degree keeps all
// its digits and is positive).
std::optional<PastedPosition> PasteCoordinates(std::string_view text);

// The reply of one GET request.
struct FetchReply {
  int http_status = 0;  // 0 when no HTTP answer came
  std::string body;
  std::string error;    // transport error text; empty when an answer came
};

// Starts GET requests and reports each reply once, later, through `done`.
class UrlFetcher {
 public:
  virtual ~UrlFetcher() = default;
  virtual void get(const std::string& url, std::function<void(const FetchReply&)> done) = 0;
};

}  // namespace telk::specbench

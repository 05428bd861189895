// The heliocentric and LSR correction window of one spectrum window: it gathers the time of mid-exposure, the
// object's position and the observatory from the spectrum's header (the clock and the last observatory used fill
// the gaps), computes the Julian Date, the heliocentric Julian Date, the barycentric velocity correction and the
// LSR correction with the library's velocity_correction, and writes them with the time, position and site into the
// header as the suite's own TELK- cards. Every value stays editable in its box.
//
// Sign: the library gives the observer's velocity away from the object; the window negates it, so the boxes and
// cards hold the correction to ADD to a measured velocity. The LSR correction includes the heliocentric one.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "specbench/shell/helio_state.hpp"
#include "specbench/velocity/object_lookup.hpp"

namespace telk::platform {
class Dialogs;
class Profile;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;
struct VelocityHandOver;

// Which card set OK writes: the standard one, or the classic program's (no VHELIO, TELK-TIME-OBS with whole
// seconds in place of TELK-TIME-OBS-MID).
enum class HelioCardSet { Standard, Classic };

// The UTC calendar date and time of the clock, for the boxes the header leaves empty.
struct HelioClock {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
};
HelioClock UtcClockNow();

// The texts of the window's boxes, as the user sees and edits them.
struct HelioBoxes {
  std::string object;  // the OBJECT caption
  std::string day, month, year, hour, minutes, sec = "0";
  std::string ra_hour = "0", ra_min = "0", ra_sec = "0";
  bool negative = false;
  std::string dec_deg = "0", dec_min = "0", dec_sec = "0";
  std::string epoch = "2000";
  std::string observatory = "SAO RAS  (Russia)", longitude = "41.44125", latitude = "43.653333333333",
              altitude = "2.07";
  std::string jd0 = "0", period = "0", phase = "0";
  std::string result;
  std::string va = "0";
};

// Where the window's outside services go (tests record them).
struct HelioServices {
  std::function<HelioClock()> clock = UtcClockNow;
  std::function<std::error_code(const std::string&)> open_url;  // "open Simbad"; empty: platform::open_url
  UrlFetcher* fetcher = nullptr;                                 // the coordinate query; null: refused
  std::filesystem::path answer_folder;                           // "simbadquery" files; empty: beside the program
};

class HelioWindow {
 public:
  HelioWindow(SpectrumSlots& records, int16_t slot, platform::Profile& settings, platform::Dialogs& dialogs,
              HelioSharedState& shared, HelioCardSet cards = HelioCardSet::Standard, HelioServices services = {});
  ~HelioWindow() { *alive_ = false; }
  // True when the window has a fetcher for the coordinate query.
  bool can_query() const { return services_.fetcher != nullptr; }
  HelioWindow(const HelioWindow&) = delete;
  HelioWindow& operator=(const HelioWindow&) = delete;

  // Loading: the observatory table's first row, the OBJECT, the header's time, date, position and site, the clock
  // defaults with the JD of the boxes, and the last observatory of the settings.
  void load();

  HelioBoxes& boxes() { return boxes_; }
  const HelioBoxes& boxes() const { return boxes_; }
  // The cards of the header that hold "DATE", "TIME", "UT" or "TELK", each followed by CR LF.
  const std::string& header_listing() const { return header_listing_; }
  // The selected row of the observatory list; nothing when none is.
  std::optional<int> selected_row() const { return selected_row_; }

  double jd() const { return jd_; }
  double hjd() const { return hjd_; }
  float lsr() const { return lsr_; }
  bool CalculatePressed() const { return calculated_; }
  HelioCardSet card_set() const { return cards_; }
  double JDOfVa = 0, HJDOfVa = 0, VaOfVa = 0;  // set by OK

  // "Calc": false (and nothing changes but the message) for a month or day out of range or a date the library
  // cannot form.
  bool calc();
  // "OK": true when the window is to unload; false when a box refused it (named in a message).
  bool ok();
  // "Cancel".
  void cancel();
  // The window closes: by the system menu (`system_close`) or after OK and Cancel.
  void query_unload(bool system_close);
  // "Do!": the phase of the last Calc's HJD.
  void do_phase();
  // "Edit StarName".
  void edit_star_name();
  // "c": empties the four observatory boxes.
  void clear_observatory();
  // A right click in the observing journal while the window is open.
  void take_journal(const VelocityHandOver& row);

  // Observatory list: a click on a row (nothing: no row selected).
  void choose_row(std::optional<int> row);
  // A click on the RA-hours box: spreads six pasted fields over the position boxes.
  void paste_coordinates();
  // "open Simbad": the object's page in the desktop's browser.
  void open_simbad_page();
  // "Simbad -> RA DEC EPOCH": starts the coordinate query; the boxes change when the reply comes. False when
  // refused (an identifier with a control character, no fetcher, or a query still running).
  bool start_coordinate_query();
  bool query_running() const { return query_running_; }
  // Called around the handling of a look-up's reply (a window takes its typed boxes first and shows the result
  // after).
  std::function<void()> before_reply, after_reply;

 private:
  void set_position(const PastedPosition& p);  // the six position boxes and the sign
  std::optional<std::string> read_text(const std::string& keyword);
  std::optional<std::string> read_number(const std::string& keyword);
  void read_time_and_date();
  void read_position_and_site();
  void clock_defaults_and_jd();
  void last_observatory();
  void finish_query(const FetchReply& reply);
  std::string simbad_base() const;
  std::filesystem::path answer_folder() const;

  SpectrumSlots& records_;
  int16_t slot_;
  platform::Profile& settings_;
  platform::Dialogs& dialogs_;
  HelioSharedState& shared_;
  HelioCardSet cards_;
  HelioServices services_;
  HelioBoxes boxes_;
  std::string header_listing_;
  std::optional<int> selected_row_;
  std::string remembered_name_, remembered_longitude_, remembered_latitude_, remembered_altitude_;
  double jd_ = 0, hjd_ = 0;
  float lsr_ = 0;
  bool calculated_ = false;
  bool query_running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace telk::specbench

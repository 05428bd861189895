// The object look-up: addresses of the SIMBAD page and script query, the answer parser, the coordinate paste, and
// the query flow of the correction window with a recorded fetcher (failed answers leave no answer file behind and
// change no box).
#include "specbench/velocity/object_lookup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/velocity/helio_window.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

// The addresses are compared character for character, so the lower-case %7c, the upper-case %25
// forms and the unescaped $ all matter. The closing %0a ends the format line, which puts the
// identifier on a script line of its own.
constexpr const char* kFormat =
    "format%20object%20%22%25IDLIST%281%29%20%7c%20%25COO%28A%20D%29%20$%20%25SP%22%0a";

// The two addresses encode one identifier differently. A space becomes + in the page address but
// %20 in the script, and an underscore turns into a space only for the page. The base address is
// given once with and once without its final slash, and both must give exactly one slash before
// "simbad".
TEST(ObjectLookup, AddressesEncodeTheIdentifier) {
  struct Case {
    const char* id;
    const char* page;    // after ".../simbad/sim-id?Ident="
    const char* script;  // after the format line
  };
  // The second case loses its outer blanks, and its own plus sign must become %2B, because a bare
  // + in the page address already stands for a space.
  const Case cases[] = {
      {"HD 12345", "HD+12345", "HD%2012345"},
      {"  BD+20 307 ", "BD%2B20+307", "BD%2B20%20307"},
      {"a&b#c", "a%26b%23c", "a%26b%23c"},
      {"NGC_7000", "NGC+7000", "NGC_7000"},
      {"\xCE\xB1 Ori", "%CE%B1+Ori", "%CE%B1%20Ori"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SimbadPageUrl("https://simbad.example.org/", c.id),
              std::string("https://simbad.example.org/simbad/sim-id?Ident=") + c.page);
    EXPECT_EQ(SimbadScriptUrl("http://127.0.0.1:8080", c.id),
              std::string("http://127.0.0.1:8080/simbad/sim-script?script=") + kFormat + c.script);
  }
  // A line break inside a name would start a further script line, since the script separates its
  // lines with %0a.
  EXPECT_TRUE(HasControlCharacter("HD 1\n"));
  EXPECT_TRUE(HasControlCharacter("HD\t1"));
  EXPECT_FALSE(HasControlCharacter("HD 1"));
}

TEST(ObjectLookup, ParsesTheFirstAnswerLine) {
  // The echoed format lines also contain | and $, so the separators alone do not mark a data row.
  // Lines starting with "format" in either case are passed over, as is the blank line; "alf Ori"
  // is then the first row and "HD 1" after it is ignored.
  const std::string answer =
      "::script::::\r\n\r\nformat object \"%IDLIST(1) | %COO(A D) $ %SP\"\r\n"
      "FORMAT x | 1 2 3 +4 5 6 $ ignored\r\n"
      "   \r\n"
      "* alf Ori | 05 14 32.27 -08 12 05.9 $ B8Ia\r\n"
      "HD 1 | 01 02 03 +04 05 06 $ G2\r\n";
  const std::optional<LookedUpPosition> p = ParseSimbadAnswer(answer);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ra_hour, "05");
  EXPECT_EQ(p->ra_min, "14");
  EXPECT_EQ(p->ra_sec, "32.27");
  // The sign is kept apart from the degrees: "-08" gives negative and "8". The hour "05" keeps its
  // leading zero.
  EXPECT_TRUE(p->negative);
  EXPECT_EQ(p->dec_deg, "8");
  EXPECT_EQ(p->dec_min, "12");
  EXPECT_EQ(p->dec_sec, "05.9");
  EXPECT_EQ(p->epoch, "2000.0");
  // With -00 degrees the number itself cannot hold the sign, so the flag alone tells -0 30 00 from
  // +0 30 00.
  const std::optional<LookedUpPosition> zero = ParseSimbadAnswer("X | 00 10 00.0 -00 30 00 $ A0\n");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->dec_deg, "0");
  EXPECT_TRUE(zero->negative);
  EXPECT_FALSE(ParseSimbadAnswer("::error::::\n\nIdentifier not found in the database : Nothing\n"));
  EXPECT_FALSE(ParseSimbadAnswer("format | only $ format\n"));
}

// Blanks and tabs both separate fields, and anything after the sixth is ignored. Unlike the answer
// parser, the paste keeps the leading zero, so "-08" gives "08". The last case has only five
// fields and yields nothing.
TEST(ObjectLookup, PasteTakesSixFieldsAndOnlyTheSign) {
  struct Case {
    const char* text;
    bool filled;
    const char* degrees;
    bool negative;
  };
  const Case cases[] = {
      {"05 14 32.27 -08 12 05.9", true, "08", true},
      {"05\t14 32.27 +08 12 05.9 extra fields", true, "08", false},
      {"05 14 32.27 38 47 01.3", true, "38", false},  // unsigned: every digit stays
      {"05 14 32.27 -08 12", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<PastedPosition> p = PasteCoordinates(c.text);
    ASSERT_EQ(p.has_value(), c.filled);
    // Only a case that expects no value gets this far without one; a mismatch has already left the
    // test at the ASSERT above.
    if (!p) continue;
    EXPECT_EQ(p->ra_hour, "05");
    EXPECT_EQ(p->ra_sec, "32.27");
    EXPECT_EQ(p->dec_deg, c.degrees);
    EXPECT_EQ(p->negative, c.negative);
  }
}

// Answers from a table instead of the network; each reply comes when the test releases it.
class RecordedFetcher : public UrlFetcher {
 public:
  // Nothing is answered here, so the test can look at the window while its query is still open.
  // There is room for one callback; a second request before the reply would replace it.
  void get(const std::string& url, std::function<void(const FetchReply&)> done) override {
    urls.push_back(url);
    pending = std::move(done);
  }
  // The callback is taken out and the slot emptied before the call, so a callback that starts a
  // new request does not have its new entry wiped afterwards. A request must be pending, otherwise
  // an empty function is called and throws.
  void reply(FetchReply r) {
    auto done = std::move(pending);
    pending = nullptr;
    done(r);
  }
  std::vector<std::string> urls;
  std::function<void(const FetchReply&)> pending;
};

TEST(ObjectLookup, WindowQueryFillsBoxesAndFailuresChangeNothing) {
  tt::ScratchDir dir;
  tt::write_file(dir / "x.fits", "not a FITS file");
  SpectrumSlots spectrum_slots;
  const int16_t slot = spectrum_slots.append_slot();
  spectrum_slots.record(slot).FilePath = (dir / "x.fits").string();
  spectrum_slots.record(slot).ObjectName = "HD 12345  ";
  platform::ScriptedDialogs dialogs;
  // A plain OK message may go unanswered, but a question the test did not foresee counts as a
  // failure.
  dialogs.on_unanswered([](const platform::DialogRecord& d) {
    if (d.buttons != platform::MessageButtons::OK) ADD_FAILURE() << "unanswered: " << d.text;
  });
  platform::Profile settings = platform::Profile::parse("[Simbad]\r\nBaseURL=http://127.0.0.1:9/\r\n");
  HelioSharedState shared;
  RecordedFetcher fetcher;
  std::vector<std::string> opened;
  HelioServices services;
  services.clock = [] { return HelioClock{2026, 1, 2, 3, 4}; };
  // The window gets the fetcher by address, so the fetcher is declared before the window and
  // outlives it.
  services.fetcher = &fetcher;
  services.answer_folder = dir.path();
  services.open_url = [&](const std::string& url) {
    opened.push_back(url);
    return std::error_code();
  };
  HelioWindow w(spectrum_slots, slot, settings, dialogs, shared, HelioCardSet::Standard, services);
  w.load();
  EXPECT_EQ(w.boxes().object, "HD 12345");

  w.open_simbad_page();
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:9/simbad/sim-id?Ident=HD+12345"});

  // A failed answer: an older answer file is deleted first and nothing is left to read.
  struct Failure {
    const char* what;
    FetchReply reply;
    const char* message;
  };
  // The body of the HTTP 500 case looks like a usable row with 1 2 3 +4 5 6, which shows that the
  // status is judged before the text. Status 0 stands for no HTTP answer, and the message then
  // carries the fetcher's error text.
  const Failure failures[] = {
      {"HTTP 500", {500, "Internal error | 1 2 3 +4 5 6 $", ""}, "SIMBAD look-up failed: HTTP status 500"},
      {"empty", {200, "", ""}, "SIMBAD look-up failed: empty answer"},
      {"no connection", {0, "", "Connection refused"}, "SIMBAD look-up failed: Connection refused"},
      {"unresolved", {200, "::error::\n\nIdentifier not found\n", ""},
       "Probably Incorrect Identification. Try to Change Object Name."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    // The old file holds a valid row of elevens. Were it read by mistake, the boxes would show 11
    // instead of their starting 0.
    tt::write_file(dir / "simbadquery.txt", "old | 11 11 11 +11 11 11 $ old\r\n");
    dialogs.clear();
    ASSERT_TRUE(w.start_coordinate_query());
    // The refusal lasts only until the reply; the next round of the loop can start a query again.
    EXPECT_FALSE(w.start_coordinate_query());  // one query at a time
    EXPECT_FALSE(std::filesystem::exists(dir / "simbadquery.txt"));
    fetcher.reply(f.reply);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{f.message});
    EXPECT_EQ(w.boxes().ra_hour, "0");
    EXPECT_EQ(w.boxes().dec_deg, "0");
    EXPECT_EQ(w.boxes().epoch, "2000.0");
    // The unresolved answer arrived with status 200 and text, so it is stored although it holds no
    // position. The other three replies write no file.
    EXPECT_EQ(std::filesystem::exists(dir / "simbadquery.txt"), std::string(f.what) == "unresolved");
  }
  EXPECT_EQ(fetcher.urls.back(), std::string("http://127.0.0.1:9/simbad/sim-script?script=") + kFormat + "HD%2012345");

  dialogs.clear();
  ASSERT_TRUE(w.start_coordinate_query());
  fetcher.reply({200, "::data::\n\nHD 12345 | 01 59 27.1 -08 12 05.9 $ K0\n", ""});
  EXPECT_TRUE(dialogs.texts().empty());
  EXPECT_EQ(w.boxes().ra_hour, "01");
  EXPECT_EQ(w.boxes().ra_min, "59");
  EXPECT_EQ(w.boxes().ra_sec, "27.1");
  EXPECT_TRUE(w.boxes().negative);
  EXPECT_EQ(w.boxes().dec_deg, "8");
  // The reply came with bare line feeds; the stored file has CR LF at each line end.
  EXPECT_EQ(tt::read_file(dir / "simbadquery.txt"), "::data::\r\n\r\nHD 12345 | 01 59 27.1 -08 12 05.9 $ K0\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "simbadquery"));

  // A name with a line break is refused before any request.
  const std::size_t asked = fetcher.urls.size();
  w.boxes().object = "HD 1\nX";
  dialogs.clear();
  EXPECT_FALSE(w.start_coordinate_query());
  w.open_simbad_page();
  EXPECT_EQ(fetcher.urls.size(), asked);
  EXPECT_EQ(opened.size(), 1u);
  // Each refused command shows one message of its own, and the single opened page is the one from
  // the start of the test.
  EXPECT_EQ(dialogs.texts().size(), 2u);
}

}  // namespace
}  // namespace telk::specbench

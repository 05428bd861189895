// The look-up over real HTTP: a responder on 127.0.0.1 records the request lines and answers from a table
// (resolved, unresolved, HTTP 500, empty); the window's boxes and answer files follow each answer.
#include "specbench/velocity/widgets/qt_url_fetcher.hpp"

#include <gtest/gtest.h>

#include <map>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/velocity/helio_window.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

// Answers every request with the next recorded answer and keeps its request line.
class Responder {
 public:
  struct Answer {
    int status;
    std::string body;
  };
  Responder() {
    // Port 0 lets the system pick a free port, and base() reads the number back. If listening
    // fails the port stays 0, which the test's first assertion catches.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the queue is drained until it
      // gives null.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        // The socket is also the context object, so this handler is dropped when the socket is
        // destroyed.
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          buffer_[s] += s->readAll().toStdString();
          const std::string& got = buffer_[s];
          // TCP may deliver a request in pieces: nothing is recorded or answered until the blank
          // line that ends the headers has arrived.
          if (got.find("\r\n\r\n") == std::string::npos) return;
          requests.push_back(got.substr(0, got.find("\r\n")));
          // Answers are used up from the front; with none left, a request gets a 404 with an empty
          // body.
          const Answer a = answers.empty() ? Answer{404, ""} : answers.front();
          if (!answers.empty()) answers.erase(answers.begin());
          const std::string reply = "HTTP/1.1 " + std::to_string(a.status) + (a.status == 200 ? " OK" : " Error") +
                                    "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
          s->write(reply.data(), static_cast<qint64>(reply.size()));
          // The socket closes only after the pending reply bytes have been written.
          s->disconnectFromHost();
        });
      }
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
  std::vector<std::string> requests;
  std::vector<Answer> answers;

 private:
  QTcpServer server_;
  std::map<QTcpSocket*, std::string> buffer_;
};

TEST(QtUrlFetcher, LookUpThroughALocalResponder) {
  tt::ensure_qt_application("specbench_widget_tests");
  Responder responder;
  ASSERT_NE(responder.base(), "http://127.0.0.1:0");
  tt::ScratchDir dir;
  tt::write_file(dir / "x.fits", "no FITS");
  SpectrumSlots records;
  const int16_t slot = records.append_slot();
  records.record(slot).FilePath = (dir / "x.fits").string();
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord&) {});
  platform::Profile settings = platform::Profile::parse("[Simbad]\r\nBaseURL=" + responder.base() + "\r\n");
  HelioSharedState shared;
  QtUrlFetcher fetcher;
  HelioServices services;
  services.fetcher = &fetcher;
  services.answer_folder = dir.path();
  HelioWindow w(records, slot, settings, dialogs, shared, HelioCardSet::Standard, services);
  w.load();

  // Gives true once the look-up has finished, and false if the start was refused or the time limit
  // ran out. Clearing the dialogs first makes texts() hold this look-up's messages alone. The
  // responder lives in this same thread, so it can answer only while the loop below processes
  // events.
  const auto run = [&](const std::string& object) {
    w.boxes().object = object;
    dialogs.clear();
    if (!w.start_coordinate_query()) return false;
    QElapsedTimer timer;
    timer.start();
    // Until the answer is in (at most two minutes, against a hang).
    while (w.query_running() && timer.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !w.query_running();
  };
  // On the wire Qt writes the escapes' hex digits in upper case (%7C, %0A): the same characters.
  const std::string script = "/simbad/sim-script?script=format%20object%20%22%25IDLIST%281%29%20%7C%20%25COO%28A%20D%29"
                             "%20$%20%25SP%22%0A";

  // The position is split into boxes: the hour keeps its leading zero ("01"), while "-08" becomes
  // degrees "8" plus the separate negative flag.
  responder.answers = {{200, "::data::\n\nHD 12345 | 01 59 27.1 -08 12 05.9 $ K0\n"}};
  ASSERT_TRUE(run("HD 12345"));
  EXPECT_EQ(responder.requests.back(), "GET " + script + "HD%2012345 HTTP/1.1");
  EXPECT_EQ(w.boxes().ra_hour, "01");
  EXPECT_EQ(w.boxes().dec_deg, "8");
  EXPECT_TRUE(w.boxes().negative);
  EXPECT_TRUE(dialogs.texts().empty());

  // Status 200 without a position: the user gets the message about the name, and the boxes keep
  // the coordinates of the first look-up.
  responder.answers = {{200, "::error::\n\nIdentifier not found in the database : BD+20 307\n"}};
  ASSERT_TRUE(run("BD+20 307"));
  EXPECT_EQ(responder.requests.back(), "GET " + script + "BD%2B20%20307 HTTP/1.1");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Probably Incorrect Identification. Try to Change Object Name."});
  EXPECT_EQ(w.boxes().ra_hour, "01");

  // The body holds a well-formed position on purpose: the status decides before the body is read
  // for coordinates, so the hour stays "01" and does not become "11". The name also checks that &
  // and # are escaped and cannot cut the query short.
  responder.answers = {{500, "::data:: | 11 11 11 +11 11 11 $\n"}};
  ASSERT_TRUE(run("a&b#c"));
  EXPECT_EQ(responder.requests.back(), "GET " + script + "a%26b%23c HTTP/1.1");
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"SIMBAD look-up failed: HTTP status 500"});
  EXPECT_FALSE(std::filesystem::exists(dir / "simbadquery.txt"));
  EXPECT_EQ(w.boxes().ra_hour, "01");

  // An empty body counts as a failure even with status 200, and the seconds from the first answer
  // stay in place.
  responder.answers = {{200, ""}};
  ASSERT_TRUE(run("HD 12345"));
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"SIMBAD look-up failed: empty answer"});
  EXPECT_FALSE(std::filesystem::exists(dir / "simbadquery.txt"));
  EXPECT_EQ(w.boxes().ra_sec, "27.1");

  // A line break in the name: refused before any request.
  const std::size_t asked = responder.requests.size();
  EXPECT_FALSE(run("HD 1\nGET /other"));
  EXPECT_EQ(responder.requests.size(), asked);
}

}  // namespace
}  // namespace telk::specbench

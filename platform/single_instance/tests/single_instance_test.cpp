// The single-instance mailbox: wire format, answers, stale sockets and a live owner that is never displaced.
#include "platform/single_instance/single_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>

#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

class SingleInstance : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  int argc = 1;
  char arg0[8] = "test";
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<QCoreApplication> app;

  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  }

  // Runs the sender on a thread while this thread serves the event loop. The sender waits two minutes for the
  // answer (against a hang; a loaded machine may keep this thread from the event loop for seconds).
  SendOutcome send(const HandOver& message) {
    auto result = std::async(std::launch::async, [&] { return send_to_running_instance("telk-test", message, 120000); });
    QElapsedTimer timer;
    timer.start();
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready && timer.elapsed() < 240000) {
      QCoreApplication::processEvents();
    }
    return result.get();
  }
};

TEST_F(SingleInstance, WireFormatRoundTrip) {
  const HandOver m{"/data/with blank", {"a.fits", "", "b,c.fits", std::string("x\0y", 3)}};
  const std::string bytes = encode_hand_over(m);
  HandOver back;
  ASSERT_TRUE(decode_hand_over(bytes, back));
  EXPECT_EQ(back.folder, m.folder);
  EXPECT_EQ(back.arguments, m.arguments);
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(decode_hand_over(bytes.substr(0, cut), back)) << cut;
  EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\5\0\0\0\x10", 8));
}

TEST_F(SingleInstance, AnswersDoneOrBusyAndNobodyMeansNoInstance) {
  EXPECT_EQ(send({"/x", {"a"}}), SendOutcome::NoInstance);
  std::vector<HandOver> received;
  bool busy = false;
  SingleInstanceServer server([&](const HandOver& m) {
    received.push_back(m);
    return !busy;
  });
  ASSERT_TRUE(server.listen("telk-test"));
  EXPECT_EQ(send({"/x", {"a.fits", "b.fits"}}), SendOutcome::Done);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].folder, "/x");
  EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"a.fits", "b.fits"}));
  busy = true;
  EXPECT_EQ(send({"/y", {}}), SendOutcome::Busy);

  // A second server (a "/FORCE" start) does not take the live mailbox over.
  SingleInstanceServer second([](const HandOver&) { return true; });
  EXPECT_FALSE(second.listen("telk-test"));
  busy = false;
  EXPECT_EQ(send({"/z", {}}), SendOutcome::Done);
  EXPECT_EQ(received.back().folder, "/z");
}

TEST_F(SingleInstance, StaleSocketIsReplaced) {
  const std::string path = single_instance_socket("telk-test");
  EXPECT_EQ(path, dir.path().string() + "/telk-test." + std::to_string(::getuid()) + ".instance");
  {
    // A socket file nobody listens on any more, as a crashed instance leaves it.
    QLocalServer dead;
    dead.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(dead.listen(QString::fromStdString(path)));
    dead.close();
  }
  telk::testing::write_file(path, "");  // close() removed it: put a plain leftover file there instead
  SingleInstanceServer server([](const HandOver&) { return true; });
  ASSERT_TRUE(server.listen("telk-test"));
  EXPECT_EQ(send({"/x", {}}), SendOutcome::Done);
}

}  // namespace
}  // namespace telk::platform

/*
 * Lets a second start of a program hand its folder and arguments to the copy already running, over
 * a local socket whose name both sides derive alike. The sender writes one encoded message and
 * waits for a four-letter answer. The server gathers the bytes of each connection until they
 * decode, calls the handler and answers "done" or "busy". The message carries no total length, so
 * a successful decode is what marks it as complete.
 */
#include "platform/single_instance/single_instance.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QVariant>

namespace telk::platform {

namespace {

constexpr uint32_t kMaxStrings = 1000;            // folder + at most a few hundred arguments
constexpr uint32_t kMaxStringBytes = 64 * 1024;   // one path or argument

// Highest byte first, whatever the machine's byte order: 258 is written as 00 00 01 02.
void put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// `at` moves only on success, so a failed read leaves the position unchanged.
bool get32(const std::string& in, size_t& at, uint32_t& v) {
  if (at + 4 > in.size()) return false;
  v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(k)]);
  at += 4;
  return true;
}

QString server_name(const std::string& program) { return QString::fromStdString(single_instance_socket(program)); }

}  // namespace

// Both sides must see the same environment, or they build different names and never meet. The user
// id keeps users apart when the folder is the shared temporary one.
std::string single_instance_socket(const std::string& program) {
  std::string folder;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    folder = run;
  } else {
    folder = QDir::tempPath().toStdString();
  }
  return folder + "/" + program + "." + std::to_string(::getuid()) + ".instance";
}

// Writes the count of strings, then each string behind its length, the folder first. Folder "/a"
// with argument "b" gives 2, 2, "/a", 1, "b": 15 bytes.
std::string encode_hand_over(const HandOver& message) {
  std::string body;
  put32(body, static_cast<uint32_t>(message.arguments.size() + 1));
  put32(body, static_cast<uint32_t>(message.folder.size()));
  body += message.folder;
  for (const std::string& a : message.arguments) {
    put32(body, static_cast<uint32_t>(a.size()));
    body += a;
  }
  return body;
}

// False stands for incomplete as well as malformed bytes, and `message` is then untouched. Bytes
// after the last string are ignored.
bool decode_hand_over(const std::string& bytes, HandOver& message) {
  size_t at = 0;
  uint32_t count = 0;
  // A count of 0 is refused because the folder is taken from the first string.
  if (!get32(bytes, at, count) || count == 0 || count > kMaxStrings) return false;
  std::vector<std::string> strings;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!get32(bytes, at, length) || length > kMaxStringBytes || at + length > bytes.size()) return false;
    strings.push_back(bytes.substr(at, length));
    at += length;
  }
  message.folder = strings.front();
  message.arguments.assign(strings.begin() + 1, strings.end());
  return true;
}

// Blocks the caller. Failing to connect gives NoInstance; any failure after that gives Lost, since
// the other side may already have the message.
SendOutcome send_to_running_instance(const std::string& program, const HandOver& message, int answer_timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(server_name(program));
  if (!socket.waitForConnected(2000)) return SendOutcome::NoInstance;
  const std::string bytes = encode_hand_over(message);
  socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
  if (!socket.waitForBytesWritten(5000)) return SendOutcome::Lost;
  std::string answer;
  // The answer can arrive in pieces. The timeout applies to each wait, not to their sum.
  while (answer.size() < 4) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(answer_timeout_ms)) break;
    answer += socket.readAll().toStdString();
  }
  if (answer.rfind("done", 0) == 0) return SendOutcome::Done;
  if (answer.rfind("busy", 0) == 0) return SendOutcome::Busy;
  return SendOutcome::Lost;
}

SingleInstanceServer::SingleInstanceServer(std::function<bool(const HandOver&)> handle, QObject* parent)
    : QObject(parent), handle_(std::move(handle)) {}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::listening() const { return server_ && server_->isListening(); }

bool SingleInstanceServer::listen(const std::string& program) {
  const QString name = server_name(program);
  // Listening would replace the socket file whatever it is, so a live owner is asked first; it keeps its mailbox.
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(1000)) {
      probe.abort();
      return false;
    }
  }
  QLocalServer::removeServer(name);  // a stale file left by an instance that did not end cleanly
  server_ = std::make_unique<QLocalServer>();
  // Takes effect only when set before `listen`; it limits the socket to the current user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) return false;
  QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] { accept(); });
  return true;
}

void SingleInstanceServer::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_from(socket); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came before `readyRead` was connected may raise no further signal, so they are
    // read at once.
    if (socket->bytesAvailable() > 0) read_from(socket);
  }
}

void SingleInstanceServer::read_from(QLocalSocket* socket) {
  if (socket->property("telk_answered").toBool()) return;
  // A message may be split over several reads; the socket itself carries the part received so far,
  // so connections do not mix.
  QByteArray buffer = socket->property("telk_hand_over").toByteArray();
  buffer += socket->readAll();
  if (buffer.size() > static_cast<qsizetype>(kMaxStrings) * 64) {
    // Far more than any command line: not one of ours.
    if (buffer.size() > 16 * 1024 * 1024) {
      socket->abort();
      return;
    }
  }
  socket->setProperty("telk_hand_over", buffer);
  HandOver message;
  if (!decode_hand_over(buffer.toStdString(), message)) return;  // not complete yet
  // Set before the handler runs: a `readyRead` delivered meanwhile would otherwise decode the same
  // buffer and handle the message twice.
  socket->setProperty("telk_answered", true);
  // The handler may serve the event loop (loading spectra); the socket can go away meanwhile.
  QPointer<QLocalSocket> guard(socket);
  const bool done = handle_ ? handle_(message) : false;
  if (!guard) return;
  // `send_to_running_instance` compares these exact words, so both places must change together.
  // Without a handler the answer is "busy".
  guard->write(done ? "done" : "busy");
  guard->flush();
  guard->disconnectFromServer();
}

}  // namespace telk::platform

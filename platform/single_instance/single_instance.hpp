// One running instance per user and program: a later start hands its working folder and arguments to the running
// instance and ends.
//
// The mailbox is a local socket named after the user id and the program name (not its version, so that a start of
// another version still finds the running one), in $XDG_RUNTIME_DIR (else the temporary folder). Connecting is the
// test for a running instance. The sender writes the folder and the arguments, each as a 4-byte big-endian length
// and its bytes after a 4-byte count, and waits for the answer "done" or "busy". A socket file that no server
// accepts connections on (left by a crashed instance) is removed before listening; a live one is never touched.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace telk::platform {

// What a later start hands over.
struct HandOver {
  std::string folder;
  std::vector<std::string> arguments;
};

// The full socket path of the mailbox of `program` for the current user.
std::string single_instance_socket(const std::string& program);

enum class SendOutcome {
  NoInstance,  // nobody accepted the connection: the caller becomes the instance
  Done,        // the running instance took the command line
  Busy,        // it was in a modal window or another dispatch and dropped it
  Lost,        // the connection closed (or timed out) without an answer
};

// Hands `message` to the running instance of `program`; waits up to `answer_timeout_ms` for its answer.
SendOutcome send_to_running_instance(const std::string& program, const HandOver& message,
                                     int answer_timeout_ms = 600000);

// The receiving side, owned by the running instance.
class SingleInstanceServer : public QObject {
 public:
  // `handle` runs on the thread of the event loop for each complete message; true answers "done", false "busy".
  explicit SingleInstanceServer(std::function<bool(const HandOver&)> handle, QObject* parent = nullptr);
  ~SingleInstanceServer() override;

  // Starts listening on the mailbox of `program`. False when another live instance owns it (this one then runs
  // on its own, as a "/FORCE" start does) or the socket cannot be made.
  bool listen(const std::string& program);
  bool listening() const;

 private:
  void accept();
  void read_from(QLocalSocket* socket);

  std::function<bool(const HandOver&)> handle_;
  std::unique_ptr<QLocalServer> server_;
};

// The wire format, for tests: encode; decode returns false until `bytes` holds a whole message.
std::string encode_hand_over(const HandOver& message);
bool decode_hand_over(const std::string& bytes, HandOver& message);

}  // namespace telk::platform

#include "specbench/velocity/widgets/qt_url_fetcher.hpp"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace telk::specbench {

namespace {
// An answer line of the look-up is short; a body beyond this is no answer of the service.
constexpr qint64 kMaxBody = 4 * 1024 * 1024;
}  // namespace

QtUrlFetcher::QtUrlFetcher() : manager_(std::make_unique<QNetworkAccessManager>()) {}
QtUrlFetcher::~QtUrlFetcher() = default;

void QtUrlFetcher::get(const std::string& url, std::function<void(const FetchReply&)> done) {
  // The address is already percent-encoded: it is taken as it stands.
  QNetworkRequest request(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(30000);
  QNetworkReply* reply = manager_->get(request);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxBody) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
    FetchReply r;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.http_status = status.isValid() ? status.toInt() : 0;
    if (reply->error() != QNetworkReply::NoError && r.http_status == 0) {
      r.error = reply->errorString().toStdString();
    } else {
      const QByteArray body = reply->readAll();
      r.body.assign(body.constData(), static_cast<std::size_t>(body.size()));
    }
    reply->deleteLater();
    done(r);
  });
}

namespace {
// Holds the program's fetcher as a child of the application object, so that its network manager ends before the
// application does.
class FetcherHolder : public QObject {
 public:
  explicit FetcherHolder(QObject* parent) : QObject(parent) {}
  QtUrlFetcher fetcher;
};
}  // namespace

UrlFetcher* ProgramUrlFetcher() {
  static QPointer<FetcherHolder> holder;
  if (!holder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return nullptr;
    holder = new FetcherHolder(app);
  }
  return &holder->fetcher;
}

}  // namespace telk::specbench

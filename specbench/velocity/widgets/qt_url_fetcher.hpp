// The look-up's GET requests on Qt Network: each request runs in the event loop and its reply (status, body or
// transport error) is handed to the caller's callback when it has come. Redirects are followed only within the
// same scheme or from http to https; the body is limited in size.
#pragma once

#include <memory>

#include "specbench/velocity/object_lookup.hpp"

class QNetworkAccessManager;

namespace telk::specbench {

class QtUrlFetcher : public UrlFetcher {
 public:
  QtUrlFetcher();
  ~QtUrlFetcher() override;
  void get(const std::string& url, std::function<void(const FetchReply&)> done) override;

 private:
  std::unique_ptr<QNetworkAccessManager> manager_;
};

// The program's one fetcher, made at its first use and ended with the application object; null when there is no
// application object.
UrlFetcher* ProgramUrlFetcher();

}  // namespace telk::specbench

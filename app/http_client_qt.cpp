// The HTTP client over Qt Network, for the Windows build: TLS is Windows' own (Qt's Schannel
// backend) with the system's certificate store, and the proxy is the system's (Internet
// Options), as every Windows program takes it. The contract is the one in http_client.h: a
// time limit for the whole exchange, a reply cap, http and https only, no redirects followed,
// an update check abandoned when the program closes, and never an exception.
//
// Each request runs on the calling thread (a worker of the window, never the window thread)
// with a network manager and an event loop of its own, so requests on several threads never
// share Qt objects.

#include "app/http_client.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

namespace zek {

namespace {

constexpr const char* kUserAgent = "Trakfetch";
// How often a request in flight looks at the closing flag.
constexpr int kClosingPollMs = 20;

// Set once the program is closing: an update check still in flight gives up at once.
std::atomic<bool> closing{false};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
}

// An error status (404, 503) is still an answer; a reply cut off, refused or failed in TLS is
// not, even when a status line had arrived before.
bool counts_as_answer(QNetworkReply::NetworkError error) {
  const int e = static_cast<int>(error);
  return error == QNetworkReply::NoError || (e >= QNetworkReply::ContentAccessDenied &&
                                             e <= QNetworkReply::UnknownContentError) ||
         (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

HttpReply perform(const std::string& url_text, const std::string* post_body, double timeout_s,
                  std::size_t max_reply_bytes, bool abandonable) {
  HttpReply reply;
  try {
    if (abandonable && closing.load()) {
      reply.error = "the program is closing";
      return reply;
    }
    const QUrl url(QString::fromStdString(url_text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
      reply.error = "unsupported URL (only http and https are spoken)";
      return reply;
    }
    // Qt Network's event loop needs the application object, which the program always has.
    if (QCoreApplication::instance() == nullptr) {
      reply.error = "no application object for the HTTP client";
      return reply;
    }
    global_init();

    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* r = nullptr;
    if (post_body) {
      request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
      r = manager.post(request, QByteArray(post_body->data(),
                                           static_cast<qsizetype>(post_body->size())));
    } else {
      r = manager.get(request);
    }

    QByteArray body;
    bool over_cap = false;
    bool timed_out = false;
    bool abandoned = false;
    const auto take = [&] {
      if (over_cap) return;
      const QByteArray chunk = r->readAll();
      if (static_cast<std::size_t>(body.size()) + static_cast<std::size_t>(chunk.size()) >
          max_reply_bytes) {
        over_cap = true;
        r->abort();
        return;
      }
      body += chunk;
    };
    // A declared length over the cap ends the exchange before the body comes.
    QObject::connect(r, &QNetworkReply::metaDataChanged, [&] {
      const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toULongLong() > max_reply_bytes && !over_cap) {
        over_cap = true;
        r->abort();
      }
    });
    QObject::connect(r, &QNetworkReply::readyRead, take);

    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
      timed_out = true;
      r->abort();
    });
    deadline.start(std::max(1, static_cast<int>(timeout_s * 1000.0)));
    QTimer closing_watch;
    if (abandonable) {
      QObject::connect(&closing_watch, &QTimer::timeout, [&] {
        if (!closing.load()) return;
        abandoned = true;
        r->abort();
      });
      closing_watch.start(kClosingPollMs);
    }
    if (!r->isFinished()) loop.exec();
    deadline.stop();
    closing_watch.stop();
    take();

    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (abandoned) {
      reply.error = "the program is closing";
    } else if (over_cap) {
      reply.error = "reply larger than " + std::to_string(max_reply_bytes) + " bytes";
    } else if (timed_out) {
      reply.error = "no complete answer within the time limit";
    } else if (status.isValid() && status.toInt() > 0 && counts_as_answer(r->error())) {
      reply.answered = true;
      reply.status = status.toInt();
      reply.body = body.toStdString();
    } else {
      reply.error = r->errorString().toStdString();
      if (reply.error.empty()) reply.error = "no answer";
    }
    delete r;
  } catch (...) {
    reply = HttpReply{};
    reply.error = "the HTTP request failed";
  }
  return reply;
}

}  // namespace

HttpReply http_get(const std::string& url, double timeout_s, std::size_t max_reply_bytes) {
  return perform(url, nullptr, timeout_s, max_reply_bytes, /*abandonable=*/true);
}

void http_abandon_checks(bool now_closing) { closing.store(now_closing); }

HttpReply http_post_json(const std::string& url, const std::string& json_body, double timeout_s,
                         std::size_t max_reply_bytes) {
  return perform(url, &json_body, timeout_s, max_reply_bytes, /*abandonable=*/false);
}

}  // namespace zek

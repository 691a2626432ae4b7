#pragma once
// A small client of the WebDriver protocol for the browser tests: starts chromedriver on a free loopback
// port, opens one headless chromium session with its own profile and download folder, and drives it.
//
//   tarvik::test::WebDriver browser;
//   ASSERT_TRUE(browser.Started()) << browser.Error();
//   browser.Navigate(url); browser.WaitFor("return document.title != ''", 5000);

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace tarvik::test {

// An HTTP answer as the tests check it.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
};
// One request with a fresh connection (no cookies kept); `headers` added as given.
HttpAnswer HttpRequest(const QByteArray& method, const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {},
                       int timeoutMs = 30000);

class WebDriver {
public:
    // Browser and driver: /usr/bin/chromium and /usr/bin/chromedriver unless TARVIK_CHROMIUM / TARVIK_CHROMEDRIVER
    // say otherwise. A window of `width` x `height` CSS pixels.
    explicit WebDriver(int width = 1400, int height = 1000);
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    bool Started() const { return !session_.isEmpty(); }
    QString Error() const { return error_; }
    QString DownloadDir() const { return downloads_.path(); }

    bool Navigate(const QUrl& url);
    QString CurrentUrl();
    // Runs `script` (a function body) in the page; its return value, or undefined with Error() set.
    QJsonValue Execute(const QString& script, const QJsonArray& args = {});
    // Polls `script` until it returns a true value; false after `timeoutMs`.
    bool WaitFor(const QString& script, int timeoutMs);
    // The first element matching a CSS selector; empty when there is none.
    QString Find(const QString& css);
    QString Text(const QString& element);
    bool Click(const QString& element);
    // A PNG of the viewport, saved to `file`.
    bool Screenshot(const QString& file);
    // Resizes the window (to take a whole page in one screenshot).
    bool Resize(int width, int height);
    // The text of an open alert, empty when none is open.
    QString AlertText();

private:
    QJsonValue Command(const QByteArray& method, const QString& path, const QJsonObject& body = {});
    QProcess driver_;
    QTemporaryDir profile_, downloads_;
    QUrl base_;
    QString session_;
    QString error_;
};

} // namespace tarvik::test

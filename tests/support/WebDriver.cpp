#include "support/WebDriver.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace tarvik::test {

QByteArray HttpAnswer::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

HttpAnswer HttpRequest(const QByteArray& method, const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers,
                       int timeoutMs, const QByteArray& body) {
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    for (const auto& [k, v] : headers)
        request.setRawHeader(k, v);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpAnswer a;
    if (reply->isFinished()) {
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.contentType = reply->rawHeader("Content-Type");
        a.headers = reply->rawHeaderPairs();
    }
    reply->abort();
    delete reply;
    return a;
}

HttpAnswer HttpRequest(const QByteArray& method, const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers,
                       int timeoutMs) {
    return HttpRequest(method, url, headers, timeoutMs, {});
}

namespace {

quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString Program(const char* variable, const char* fallback) {
    const QString v = qEnvironmentVariable(variable);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

} // namespace

WebDriver::WebDriver(int width, int height) {
    const QString chromium = Program("TARVIK_CHROMIUM", "/usr/bin/chromium");
    const QString chromedriver = Program("TARVIK_CHROMEDRIVER", "/usr/bin/chromedriver");
    if (!QFile::exists(chromium) || !QFile::exists(chromedriver)) {
        error_ = QStringLiteral("the browser tests need %1 and %2 (Debian's chromium and chromium-driver; "
                                "scripts/setup installs them)").arg(chromium, chromedriver);
        return;
    }
    const quint16 port = FreePort();
    driver_.setProgram(chromedriver);
    driver_.setArguments({QStringLiteral("--port=%1").arg(port)});
    driver_.setProcessChannelMode(QProcess::MergedChannels);
    driver_.start();
    if (!driver_.waitForStarted(10000)) {
        error_ = chromedriver + ": " + driver_.errorString();
        return;
    }
    base_ = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(50)) {
        const auto a = HttpRequest("GET", base_.resolved(QUrl("/status")), {}, 2000);
        if (a.status == 200 && QJsonDocument::fromJson(a.body).object()["value"].toObject()["ready"].toBool())
            break;
    }
    const QJsonObject chrome{
        {"binary", chromium},
        {"args", QJsonArray{"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                            "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                            "--user-data-dir=" + profile_.path(), QStringLiteral("--window-size=%1,%2").arg(width).arg(height)}},
        {"prefs", QJsonObject{{"download.default_directory", downloads_.path()},
                              {"download.prompt_for_download", false},
                              {"safebrowsing.enabled", false}}}};
    const QJsonObject caps{{"capabilities", QJsonObject{{"alwaysMatch", QJsonObject{{"browserName", "chrome"},
                                                                                      {"goog:chromeOptions", chrome},
                                                                                      {"unhandledPromptBehavior", "ignore"}}}}}};
    const QJsonValue v = Command("POST", "/session", caps);
    session_ = v.toObject()["sessionId"].toString();
    if (session_.isEmpty()) {
        error_ = "chromedriver did not open a session: " + error_ + " " + QString::fromLocal8Bit(driver_.readAll());
        return;
    }
    // Headless downloads go where the test looks for them.
    Command("POST", "/session/" + session_ + "/chromium/send_command",
            QJsonObject{{"cmd", "Page.setDownloadBehavior"},
                        {"params", QJsonObject{{"behavior", "allow"}, {"downloadPath", downloads_.path()}}}});
}

WebDriver::~WebDriver() {
    if (!session_.isEmpty())
        Command("DELETE", "/session/" + session_);
    if (driver_.state() != QProcess::NotRunning) {
        driver_.terminate();
        if (!driver_.waitForFinished(5000)) {
            driver_.kill();
            driver_.waitForFinished(2000);
        }
    }
}

QJsonValue WebDriver::Command(const QByteArray& method, const QString& path, const QJsonObject& body) {
    const QByteArray payload = method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
    const auto a = HttpRequest(method, base_.resolved(QUrl(path)), {}, 60000, method == "POST" ? payload : QByteArray());
    const QJsonValue value = QJsonDocument::fromJson(a.body).object()["value"];
    if (a.status != 200) {
        error_ = QStringLiteral("%1 %2: HTTP %3 %4").arg(QString::fromLatin1(method), path).arg(a.status)
                     .arg(value.toObject()["message"].toString().left(400));
        return QJsonValue(QJsonValue::Undefined);
    }
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

bool WebDriver::Navigate(const QUrl& url) {
    return !Command("POST", "/session/" + session_ + "/url", QJsonObject{{"url", url.toString()}}).isUndefined();
}

QString WebDriver::CurrentUrl() {
    return Command("GET", "/session/" + session_ + "/url").toString();
}

QJsonValue WebDriver::Execute(const QString& script, const QJsonArray& args) {
    return Command("POST", "/session/" + session_ + "/execute/sync", QJsonObject{{"script", script}, {"args", args}});
}

bool WebDriver::WaitFor(const QString& script, int timeoutMs) {
    for (QDeadlineTimer deadline(timeoutMs);; QThread::msleep(20)) {
        const QJsonValue v = Execute(script);
        if (v.toBool() || (v.isString() && !v.toString().isEmpty()) || (v.isDouble() && v.toDouble() != 0) ||
            v.isObject() || (v.isArray() && !v.toArray().isEmpty()))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

QString WebDriver::Find(const QString& css) {
    const QJsonValue v = Command("POST", "/session/" + session_ + "/element",
                                 QJsonObject{{"using", "css selector"}, {"value", css}});
    const QJsonObject o = v.toObject();
    return o.isEmpty() ? QString() : o.begin().value().toString();
}

QString WebDriver::Text(const QString& element) {
    return Command("GET", "/session/" + session_ + "/element/" + element + "/text").toString();
}

bool WebDriver::Click(const QString& element) {
    return !Command("POST", "/session/" + session_ + "/element/" + element + "/click", QJsonObject{}).isUndefined();
}

bool WebDriver::Screenshot(const QString& file) {
    const QByteArray png = QByteArray::fromBase64(Command("GET", "/session/" + session_ + "/screenshot").toString().toLatin1());
    QFile f(file);
    return !png.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(png) == png.size();
}

bool WebDriver::Resize(int width, int height) {
    return !Command("POST", "/session/" + session_ + "/window/rect", QJsonObject{{"width", width}, {"height", height}})
                .isUndefined();
}

QString WebDriver::AlertText() {
    const QJsonValue v = Command("GET", "/session/" + session_ + "/alert/text");
    error_.clear();
    return v.isString() ? v.toString() : QString();
}

} // namespace tarvik::test

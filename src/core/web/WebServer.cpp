/*
 * Serves the read-only site-history page over HTTP. Start checks the token and the archive, opens
 * one write-refusing archive connection per thread and listens once, then gives each worker thread
 * its own duplicated descriptor of that socket. Each worker runs its own event loop with an HTTP
 * server that sends every request through Answer: the /alive probe, then the access policy, then
 * GET only, then the fixed assets, then Route into the page builders. The workers share only the
 * sites cache, guarded by its mutex, while each has its own store, access policy and copy of the
 * options. WebPageAnswers is the client side of the /alive probe.
 */
#include "web/WebServer.h"

#include "archive/ArchiveStores.h"
#include "web/WebPages.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace tarvik::web {

namespace {

// The fixed asset routes and the resources they answer with; nothing else is ever read from files.
struct TAsset {
    const char* Path;
    const char* Resource;
    const char* Type;
};
constexpr TAsset kAssets[] = {
    {"/chart.js", ":/tarvik/web/chart.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/tarvik/web/style.css", "text/css; charset=utf-8"},
};

// A resource that cannot be opened gives an empty body; the reply status stays whatever the caller
// set.
QByteArray AssetBody(const char* resource) {
    QFile f(QString::fromLatin1(resource));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void LogError(const QString& what) {
    // Paths and queries are not logged: a link may carry the token.
    std::fprintf(stderr, "tarvik-cli: serve: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

// One instance is made by TWebServer and shared by every worker; Lock guards all three fields.
// ReadAt is in seconds since the epoch. Empty Rows counts as nothing cached, so an archive with no
// loggers is read again on every request.
struct TWebServer::TSitesCache {
    std::mutex Lock;
    QByteArray Fingerprint;
    int64_t ReadAt = 0;
    std::vector<TSiteRow> Rows;
};

// One worker per archive connection; it owns its store, so only this thread's handlers use it.
class TWebServer::TWorker final : public QThread {
public:
    TWorker(const TWebServerOptions& options, std::unique_ptr<archive::TArchiveStore> store, qintptr socket,
            quint16 port, std::shared_ptr<TSitesCache> sites)
        : options_(options), store_(std::move(store)), socket_(socket), policy_(options.Token, port),
          sites_(std::move(sites)) {}
    // quit ends the event loop started by exec, and wait blocks until run returns, so destroying a
    // worker joins its thread. If run returned early, wait returns at once.
    ~TWorker() override {
        quit();
        wait();
    }

protected:
    // The HTTP server and the QTcpServer are made on this thread, so their socket events are
    // delivered to this thread's event loop. On success tcp is handed to http.bind and is not
    // deleted here.
    void run() override {
        THttp http(*this);
        auto* tcp = new QTcpServer;
        // On failure this thread ends without an event loop, and this worker answers nothing while
        // the others still do.
        if (!tcp->setSocketDescriptor(socket_)) {
            LogError(QStringLiteral("a listening thread could not take the socket (%1)").arg(tcp->errorString()));
            delete tcp;
            return;
        }
        http.bind(tcp);
        exec();
    }

private:
    class THttp final : public QAbstractHttpServer {
    public:
        explicit THttp(TWorker& worker) : worker_(worker) {}

    protected:
        // Every request is answered by the worker, and returning true marks it as handled.
        bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
            worker_.Answer(request).write(makeResponder(request, socket));
            return true;
        }
        void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
            Reply(TextReply(404, QStringLiteral("There is no such page."))).write(makeResponder(request, socket));
        }

    private:
        TWorker& worker_;
    };

    // Every answer is built here, so each one carries the same security and no-store headers.
    // setCookie is passed only for the token redirect.
    static QHttpServerResponse Reply(const TWebReply& r, const QByteArray& setCookie = {}) {
        QHttpServerResponse response(r.ContentType, r.Body, QHttpServerResponse::StatusCode(r.Status));
        // The page runs only its own script and styles and is never framed or cached.
        response.addHeader("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                           "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
        response.addHeader("X-Content-Type-Options", "nosniff");
        response.addHeader("Referrer-Policy", "no-referrer");
        response.addHeader("Cache-Control", "no-store");
        if (!r.Disposition.isEmpty())
            response.addHeader("Content-Disposition", r.Disposition);
        if (!setCookie.isEmpty())
            response.addHeader("Set-Cookie", setCookie);
        return response;
    }

    QHttpServerResponse Answer(const QHttpServerRequest& request) {
        const QString path = request.url().path();
        // Checked before the access policy, so the liveness probe needs no token; WebPageAnswers
        // sends none.
        if (path == QLatin1String("/alive"))
            return Reply(TextReply(200, QStringLiteral("tarvik")));
        // The policy sees only the URL and the Host, Authorization and Cookie headers, and it was
        // built with the token and the port.
        TAccessRequest access{request.url(), request.value("Host"), request.value("Authorization"),
                              request.value("Cookie")};
        const TAccessDecision decision = policy_.Decide(access);
        if (decision.Kind == TAccessDecision::Refuse)
            return Reply(TextReply(decision.Status, decision.Message));
        // A 303 makes the browser follow with GET, and the cookie set here lets later requests
        // pass without the token in the URL.
        if (decision.Kind == TAccessDecision::Redirect) {
            TWebReply r = TextReply(303, QStringLiteral("See the page without the token."));
            auto response = Reply(r, decision.SetCookie);
            response.addHeader("Location", decision.Location);
            return response;
        }
        // Checked after access, so a refused request is answered with the policy's refusal, not
        // with a 405.
        if (request.method() != QHttpServerRequest::Method::Get)
            return Reply(TextReply(405, QStringLiteral("This page is read-only: only GET is answered.")));
        for (const auto& a : kAssets)
            if (path == QLatin1String(a.Path)) {
                TWebReply r;
                r.ContentType = a.Type;
                r.Body = AssetBody(a.Resource);
                return Reply(r);
            }
        return Reply(Route(path, request.query()));
    }

    // now is taken once per request and used both for the cache age and for the time-dependent
    // warnings on the pages. unreadable logs only the error text and answers 503.
    TWebReply Route(const QString& path, const QUrlQuery& query) {
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        QString error;
        auto unreadable = [&]() {
            LogError(error);
            return TextReply(503, QStringLiteral("The site history could not be read; try again in a moment."));
        };
        auto& store = *store_;
        if (path == QLatin1String("/") || path == QLatin1String("/sites.json")) {
            // The fingerprint is read on every request; the full table is read again only when the
            // fingerprint changed or the cache is 60 seconds old or more. Example: if the rows
            // were read at second 1000, a request at 1059 reuses them and one at 1060 reads them
            // again.
            const auto fingerprint = SitesFingerprint(store, &error);
            if (!fingerprint)
                return unreadable();
            std::vector<TSiteRow> rows;
            {
                // The rows are copied under the lock, so the lock is not held while the HTML or
                // JSON is built.
                std::lock_guard lock(sites_->Lock);
                if (sites_->Fingerprint == *fingerprint && now - sites_->ReadAt < 60)
                    rows = sites_->Rows;
            }
            if (rows.empty()) {
                // SiteRows reports failure only through error. Two threads that miss the cache at
                // once both read, and whichever stores last leaves its rows.
                rows = SiteRows(store, now, &error);
                if (!error.isEmpty())
                    return unreadable();
                std::lock_guard lock(sites_->Lock);
                sites_->Fingerprint = *fingerprint;
                sites_->ReadAt = now;
                sites_->Rows = rows;
            }
            TWebReply r;
            if (path.endsWith(QLatin1String(".json"))) {
                r.ContentType = "application/json";
                r.Body = SitesJson(rows);
            } else {
                r.Body = SitesHtml(rows, options_.ProjectName, now);
            }
            return r;
        }
        if (path != QLatin1String("/site") && path != QLatin1String("/site/chart.json") &&
            path != QLatin1String("/site/readings.csv"))
            return TextReply(404, QStringLiteral("There is no such page."));
        // RequestedLogger fills refusal with the status and message to send.
        TWebReply refusal;
        const auto logger = RequestedLogger(store, query, &refusal);
        if (!logger)
            return refusal;
        // A bad period is the request's fault, so its message goes back as a 400 rather than a
        // 503.
        const auto asked = ParsePeriod(query, &error);
        if (!asked)
            return TextReply(400, error);
        // ShownPeriod always returns a period, and only a non-empty error marks a failure.
        const auto shown = ShownPeriod(store, logger->Id, *asked, &error);
        if (!error.isEmpty())
            return unreadable();
        TWebReply r;
        if (path == QLatin1String("/site")) {
            r.Body = SiteHtml(store, *logger, *asked, shown, &error);
        } else if (path.endsWith(QLatin1String(".json"))) {
            // The default is 1200 pixels. A non-number such as "wide", or a value outside 50..8000
            // such as 40, is refused with a 400.
            int width = 1200;
            if (query.hasQueryItem(QStringLiteral("width"))) {
                bool ok = false;
                width = query.queryItemValue(QStringLiteral("width")).toInt(&ok);
                if (!ok || width < kMinChartWidth || width > kMaxChartWidth)
                    return TextReply(400, QStringLiteral("\"width\" must be a number of pixels from %1 to %2.")
                                              .arg(kMinChartWidth)
                                              .arg(kMaxChartWidth));
            }
            r.ContentType = "application/json";
            // The empty body is never sent on failure, because the single error check below turns
            // it into a 503.
            r.Body = ChartJson(store, *logger, shown, width, now, &error).value_or(QByteArray());
        } else {
            r.ContentType = "text/csv; charset=utf-8";
            r.Body = PeriodCsv(store, *logger, shown, &error).value_or(QByteArray());
            // CsvFileName gives only digits and dashes, so it can go between the quotes unescaped.
            r.Disposition = "attachment; filename=\"" + CsvFileName(*logger, shown) + '"';
        }
        if (!error.isEmpty())
            return unreadable();
        return r;
    }

    TWebServerOptions options_;
    std::unique_ptr<archive::TArchiveStore> store_;
    qintptr socket_;
    TAccessPolicy policy_;
    std::shared_ptr<TSitesCache> sites_;
};

// The cache is made once here and handed to every worker that Start creates.
TWebServer::TWebServer(TWebServerOptions options)
    : sites_(std::make_shared<TSitesCache>()), options_(std::move(options)) {}

TWebServer::~TWebServer() {
    Stop();
}

// fail clears workers_, so any worker already made is destroyed; no thread has been started before
// the final loop. The token is checked before the archive is touched.
bool TWebServer::Start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        workers_.clear();
        return false;
    };
    if (!options_.Listen.Loopback() && options_.Token.isEmpty())
        return fail(QStringLiteral("%1 is reachable from other computers: it needs an access token "
                                   "(--token-file FILE)")
                        .arg(options_.Listen.Text()));
    QString why;
    if (!options_.Token.isEmpty() && !TokenAcceptable(options_.Token, &why))
        return fail(why);
    const QString location = archive::ProjectArchiveLocation(options_.ProjectFolder);
    // A missing file is reported here only when the location is the project's default archive
    // path; another location is not checked at this point.
    if (location == archive::ProjectArchivePath(options_.ProjectFolder) && !QFileInfo::exists(location))
        return fail(location + ": no site history yet (it is made by the first download or import)");
    auto main = archive::MakeProjectArchive(options_.ProjectFolder, &why);
    if (!main || !main->Open(&why) || !main->RefuseWrites(&why))
        return fail(why);
    std::vector<std::unique_ptr<archive::TArchiveStore>> readers;
    // At least one thread is made, even when Threads is 0 or negative. With Threads = 4, the main
    // connection plus three readers opened from it make four workers.
    for (int i = 0; i < std::max(1, options_.Threads); ++i) {
        auto reader = i == 0 ? std::move(main) : readers.front()->OpenReader();
        if (!reader || !reader->RefuseWrites(&why))
            return fail(location + ": a reading connection could not be opened" +
                        (why.isEmpty() ? QString() : " (" + why + ")"));
        readers.push_back(std::move(reader));
    }

    QTcpServer listener;
    if (!listener.listen(options_.Listen.Address, options_.Listen.Port))
        return fail(QStringLiteral("%1: could not listen (%2)").arg(options_.Listen.Text(), listener.errorString()));
    // With port 0 asked, this is the port the system chose. It is stored before the workers are
    // made, because each access policy takes it.
    port_ = listener.serverPort();
    for (auto& reader : readers) {
        // Each thread accepts on its own descriptor of the one socket; the socket stays open while any has it.
        const int fd = ::dup(int(listener.socketDescriptor()));
        if (fd < 0)
            return fail(QStringLiteral("%1: could not share the listening socket").arg(options_.Listen.Text()));
        workers_.push_back(std::make_unique<TWorker>(options_, std::move(reader), fd, port_, sites_));
    }
    listener.close();
    // Threads start only after every worker exists, so a failure above never leaves a thread
    // running.
    for (auto& w : workers_)
        w->start();
    return true;
}

// Clearing destroys each worker, whose destructor stops and joins its thread and takes its archive
// connection with it. Calling this again finds nothing to clear.
void TWebServer::Stop() {
    workers_.clear();
}

// port_ replaces the asked port, so a request for port 0 shows the port actually chosen.
QUrl TWebServer::Url() const {
    TListen l = options_.Listen;
    l.Port = port_;
    return l.BaseUrl();
}

// Blocks in a local event loop until the reply finishes or timeoutMs passes. The result is true
// only for a finished reply without error whose trimmed body is the /alive answer "tarvik". The
// absolute path "/alive" replaces any path the base has.
bool WebPageAnswers(const QUrl& base, int timeoutMs) {
    QNetworkAccessManager manager;
    QNetworkRequest request(base.resolved(QUrl(QStringLiteral("/alive"))));
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A reply that has already finished, for example with an immediate error, needs no loop.
    if (!reply->isFinished())
        loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError &&
                    reply->readAll().trimmed() == "tarvik";
    // abort stops a request that is still running before the reply is scheduled for deletion.
    reply->abort();
    reply->deleteLater();
    return ok;
}

} // namespace tarvik::web

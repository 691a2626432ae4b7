#pragma once
// The read-only web page of a project's site history over HTTP. Each of a few threads accepts connections
// on the one listening socket and answers them with its own reader connection to the archive, so a slow
// chart never holds up the sites table and an import never holds up either (readers of the WAL journal do
// not wait for writers). Nothing it does writes the archive or the project: its connections refuse writes.

#include "web/WebAccess.h"
#include "web/WebSettings.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

namespace tarvik::web {

struct TWebServerOptions {
    QString ProjectFolder;
    QString ProjectName;
    TListen Listen;
    QByteArray Token; // needed unless Listen is loopback; once given, always asked for
    int Threads = 4;
};

class TWebServer {
public:
    explicit TWebServer(TWebServerOptions options);
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    // Opens the archive for reading and starts listening; false with *error naming what is wrong (no
    // archive, no token for an address beyond this computer, the address taken).
    bool Start(QString* error);
    void Stop();
    // Where it listens ("http://127.0.0.1:8088/"), the port chosen when 0 was asked.
    QUrl Url() const;
    quint16 Port() const { return port_; }

    // The sites table as last read, shared by the threads: read again when the archive changed or a minute
    // passed (its warnings depend on the time).
    struct TSitesCache;

private:
    class TWorker;
    std::shared_ptr<TSitesCache> sites_;
    TWebServerOptions options_;
    quint16 port_ = 0;
    std::vector<std::unique_ptr<TWorker>> workers_;
};

// Whether a web page of ours answers at `base` ("http://127.0.0.1:8088/"), within `timeoutMs`. Blocks: call
// it off the GUI thread.
bool WebPageAnswers(const QUrl& base, int timeoutMs);

} // namespace tarvik::web

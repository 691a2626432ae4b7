#include "support/PgCluster.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>

#include <unistd.h>

namespace tarvik::test {

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
constexpr uid_t kNobody = 65534;

} // namespace

PgCluster::PgCluster() {
    root_ = ::geteuid() == 0;
    // Under the build tree: the tests leave nothing behind elsewhere, and the socket path stays short.
    const QString base = QFileInfo(BinDir()).absolutePath();
    dir_ = std::make_unique<QTemporaryDir>(base + "/pg-XXXXXX");
    if (!dir_->isValid()) {
        error_ = "could not create a folder under " + base;
        return;
    }
    data_ = dir_->filePath("data");
    const QString pwfile = dir_->filePath("pw");
    {
        QFile f(pwfile);
        if (!f.open(QIODevice::WriteOnly)) {
            error_ = pwfile + ": " + f.errorString();
            return;
        }
        f.write(Password().toUtf8() + "\n");
    }
    if (root_) {
        // The server's own user must own its folder and be able to reach it.
        for (const QString& p : {dir_->path(), pwfile})
            if (::chown(QFile::encodeName(p).constData(), kNobody, kNobody) != 0) {
                error_ = p + ": could not be given to nobody";
                return;
            }
    }
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
    }
    QString out;
    if (!Run(kBin + "initdb", {"-D", data_, "-U", User(), "--pwfile", pwfile, "--auth-local", "trust",
                               "--auth-host", "scram-sha-256", "--no-locale", "-E", "UTF8", "--no-sync"},
             &out)) {
        error_ = "initdb failed: " + out;
        return;
    }
    QFile::remove(pwfile);
    const QString options = QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                    "-c synchronous_commit=off -c full_page_writes=off -c max_connections=60")
                                .arg(port_)
                                .arg(dir_->path());
    if (!Run(kBin + "pg_ctl", {"-D", data_, "-l", dir_->filePath("server.log"), "-o", options, "-w", "-t", "60",
                               "start"},
             &out)) {
        QFile log(dir_->filePath("server.log"));
        log.open(QIODevice::ReadOnly);
        error_ = "pg_ctl start failed: " + out + "\n" + QString::fromUtf8(log.readAll());
        return;
    }
    ready_ = true;
}

PgCluster::~PgCluster() {
    if (ready_)
        Run(kBin + "pg_ctl", {"-D", data_, "-m", "immediate", "-w", "-t", "30", "stop"});
}

bool PgCluster::Run(const QString& program, const QStringList& args, QString* output, bool asServerUser) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"PGHOST", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE", "PGPASSFILE", "PGSERVICE"})
        env.remove(v);
    env.insert("LC_ALL", "C");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir_->path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (root_ && asServerUser) {
        p.setProgram("/usr/bin/setpriv");
        p.setArguments(QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args);
    } else {
        p.setProgram(program);
        p.setArguments(args);
    }
    p.start();
    const bool finished = p.waitForFinished(120000);
    const QString text = QString::fromUtf8(p.readAll());
    if (output)
        *output = text;
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString PgCluster::Url(const QString& database, bool withPassword) const {
    return QString("postgresql://%1%2@127.0.0.1:%3/%4")
        .arg(User(), withPassword ? ":" + Password() : QString())
        .arg(port_)
        .arg(database);
}

QString PgCluster::Psql(const QString& database, const QString& sql) {
    QString out;
    if (!Run(kBin + "psql", {"-h", dir_->path(), "-p", QString::number(port_), "-U", User(), "-d", database, "-v",
                             "ON_ERROR_STOP=1", "-XAtq", "-c", sql},
             &out)) {
        error_ = "psql failed: " + out;
        return {};
    }
    return out.trimmed();
}

bool PgCluster::CreateDatabase(const QString& name) {
    QString out;
    if (!Run(kBin + "createdb", {"-h", dir_->path(), "-p", QString::number(port_), "-U", User(), name}, &out)) {
        error_ = "createdb failed: " + out;
        return false;
    }
    return true;
}

} // namespace tarvik::test

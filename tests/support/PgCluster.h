#pragma once
// A throwaway PostgreSQL cluster for tests: initdb and pg_ctl from Debian's postgresql package, in a folder
// under the build tree, on a loopback port with password authentication for the superuser "tarvik". The
// server refuses to run as root, so under root it runs as "nobody". Stopped and removed with the object.
//
//   tarvik::test::PgCluster pg;
//   ASSERT_TRUE(pg.Ready()) << pg.Error().toStdString();
//   MakeStore(pg.Url("archive")) ...

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tarvik::test {

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool Ready() const { return ready_; }
    QString Error() const { return error_; }
    quint16 Port() const { return port_; }
    static QString User() { return QStringLiteral("tarvik"); }
    static QString Password() { return QStringLiteral("Wh1sper-of-the-north"); }
    // postgresql://tarvik:PASSWORD@127.0.0.1:PORT/DATABASE (without the password when asked).
    QString Url(const QString& database, bool withPassword = true) const;
    // Creates a database; false with Error().
    bool CreateDatabase(const QString& name);
    // Runs SQL through psql as the superuser on `database`; its output, or empty with Error() on failure.
    QString Psql(const QString& database, const QString& sql);

private:
    bool Run(const QString& program, const QStringList& args, QString* output = nullptr, bool asServerUser = true);

    std::unique_ptr<QTemporaryDir> dir_;
    QString data_;
    quint16 port_ = 0;
    bool ready_ = false;
    bool root_ = false;
    QString error_;
};

} // namespace tarvik::test

// Finding a first-generation logger among serial ports: pseudo-terminals stand in for the ports, one of
// them held by tarvik-sim, named COMn through ports.ini in a temporary configuration folder.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include "link/CommunicationProgress.h"
#include "link/LoggerHWInterface.h"
#include "link/PortSearch.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/FindLogger.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// A port where nothing answers: a pseudo-terminal whose far end stays open and silent.
struct SilentPort {
    int master = -1;
    QString name;
    SilentPort() {
        int slave = -1;
        char buf[64] = {};
        if (::openpty(&master, &slave, buf, nullptr, nullptr) == 0) {
            name = QString::fromLocal8Bit(buf);
            ::close(slave);
        }
    }
    ~SilentPort() {
        if (master >= 0)
            ::close(master);
    }
};

// COM3 and COM7 silent, COM5 the simulated logger.
class FindLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        ASSERT_FALSE(com3.name.isEmpty());
        ASSERT_FALSE(com7.name.isEmpty());
        config = dir.filePath("config");
        ASSERT_TRUE(QDir().mkpath(config));
        QFile ports(config + "/ports.ini");
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(("[COM Ports]\r\nCOM3=" + com3.name + "\r\nCOM5=" + sim.address() + "\r\nCOM7=" + com7.name +
                     "\r\n")
                        .toLocal8Bit());
    }

    SimProcess sim{{"--model", "gen1", "--pty"}};
    SilentPort com3, com7;
    QTemporaryDir dir;
    QString config;
};

// The configuration folder of this process, for the workflow run in the test itself.
class ConfigDirScope {
public:
    explicit ConfigDirScope(const QString& dir)
        : old_(qgetenv("TARVIK_CONFIG_DIR")), had_(qEnvironmentVariableIsSet("TARVIK_CONFIG_DIR")) {
        qputenv("TARVIK_CONFIG_DIR", dir.toLocal8Bit());
    }
    ~ConfigDirScope() {
        if (had_)
            qputenv("TARVIK_CONFIG_DIR", old_);
        else
            qunsetenv("TARVIK_CONFIG_DIR");
    }

private:
    QByteArray old_;
    bool had_;
};

} // namespace

TEST_F(FindLoggerTest, CliFindsTheLoggerAmongSilentPorts) {
    ProcessResult r = RunCli({"find-logger", "--port", "COM3", "--port", "COM5", "--port", "COM7", "--timeout", "5000"},
                             config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "COM5");
    EXPECT_TRUE(r.err.contains("Quick search for logger")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Found data logger on COM5")) << r.err.toStdString();
    // Without --yes nobody answers the question; the port is still printed.
    EXPECT_TRUE(r.err.contains("A data logger was found on COM5. Would you like to use that data logger?"))
        << r.err.toStdString();

    r = RunCli({"find-logger", "--port", "COM3", "--port", "COM7", "--timeout", "300"}, config);
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    EXPECT_TRUE(r.out.trimmed().isEmpty());
    EXPECT_TRUE(r.err.contains("The search timed out.")) << r.err.toStdString();
}

TEST_F(FindLoggerTest, QuickAndDeepSearchAskWhatToDoNext) {
    ConfigDirScope scope(config);
    struct Case {
        const char* name;
        workflows::TLoggerSearch kind;
        QStringList ports;
        QStringList deepPorts;
        std::deque<bool> answers;
        int result; // > 0: the port number found
        QStringList questions;
        QString selected;
    };
    const QString found = "  A data logger was found on COM5. Would you like to use that data logger?";
    const QString tryDeep =
        "  No data logger was found using a quick search. Would you like to try a deep search?";
    const QString noneDeep = "  No data logger was found using a deep search.";
    const Case cases[] = {
        {"quick finds, yes", workflows::TLoggerSearch::Quick, {"COM3", "COM5", "COM7"}, {}, {true}, 5, {found},
         "COM5"},
        {"quick finds, no", workflows::TLoggerSearch::Quick, {"COM5", "COM7"}, {}, {false}, 5, {found}, {}},
        {"quick misses, deep finds", workflows::TLoggerSearch::Quick, {"COM3"}, {"COM3", "COM5"},
         {true, true}, 5, {tryDeep, found}, "COM5"},
        {"quick misses, no deep", workflows::TLoggerSearch::Quick, {"COM3", "COM7"}, {}, {false},
         link::cpTimedOut, {tryDeep}, {}},
        {"deep misses", workflows::TLoggerSearch::Deep, {"COM3", "COM7"}, {}, {}, link::cpTimedOut,
         {noneDeep}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link::TLoggerHWInterface linkObject;
        link::TCommunicationProgress progress;
        linkObject.SetCommunicationProgress(&progress);
        progress.SetActionDescription("Before");
        reporting::TScriptedOperator op;
        op.Answers = c.answers;
        reporting::TReporter reporter(op);
        project::THollindeProject project;
        reporter.Project = &project;
        reporter.Link = &linkObject;
        reporter.SearchTimeOutMs = 1500;
        const QStringList ports = c.ports;
        reporter.PortList = [ports] { return ports; };
        QString selected;
        reporter.SelectComPort = [&](const QString& p) { selected = p; };
        QStringList labels;
        reporter.ComPortStatus = [&](const QString& t) { labels << t; };
        QStringList descriptions;
        bool marquee = false;
        progress.SetListener([&](const link::TProgressState& s) {
            descriptions << s.ActionDescription;
            marquee = marquee || s.Marquee;
        });
        workflows::TWorkflowState state;
        workflows::TWorkflowViews views;
        data::TQKSensorFormat format;
        workflows::TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};

        const auto r = workflows::FindDataLogger(ctx, c.kind, c.deepPorts);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Port, c.result > 0 ? "COM5" : QString());
        EXPECT_EQ(op.Messages(), c.questions);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(r.Selected, !c.selected.isEmpty());
        EXPECT_EQ(labels.last(), c.result > 0 ? QString("Found data logger on COM5") : "The search timed out.");
        EXPECT_TRUE(descriptions.contains("Looking on other COM ports.")) << descriptions.join('|').toStdString();
        EXPECT_TRUE(marquee);
        EXPECT_FALSE(progress.State().Marquee);
        EXPECT_FALSE(op.ProgressVisible);
        EXPECT_TRUE(linkObject.SafeToTerminateApplication.load());
    }
}

// Which lines of a command file may run at once: the resource an address holds and the order in which
// waiting lines start.
#include "automation/ConcurrentQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::automation;

namespace {

// Points TARVIK_CONFIG_DIR at a temporary folder whose ports.ini maps COM7 to /dev/ttyUSB3, and
// unsets it on destruction; dir is constructed before the constructor body runs, so its path is
// ready there.
class ConfigDir {
public:
    ConfigDir() {
        qputenv("TARVIK_CONFIG_DIR", dir.path().toLocal8Bit());
        QFile ports(dir.filePath("ports.ini"));
        EXPECT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write("[COM Ports]\r\nCOM7=/dev/ttyUSB3\r\n");
    }
    ~ConfigDir() { qunsetenv("TARVIK_CONFIG_DIR"); }
    QTemporaryDir dir;
};

struct SameResource {
    const char* a;
    const char* b;
    bool same;
};

TEST(LinkResourceKey, NamesOfOneEndpointMeetAndOthersDoNot) {
    ConfigDir config;
    const SameResource cases[] = {
        {"P10.0.0.7:4001", "R10.0.0.7:4001", true},
        {"G2P10.0.0.7:4001", "10.0.0.7:4001", true},
        {"North bank | G2P10.0.0.7:4001", "P10.0.0.7:4001", true},
        {"P10.0.0.7:4001", "P10.0.0.7:4002", false},
        {"P10.0.0.7:4001", "P10.0.0.8:4001", false},
        {"COM7", "/dev/ttyUSB3", true},
        {"COM3", "/dev/ttyS2", true},
        {"COM3", "COM4", false},
        {"5551234", "G1 5559876", true}, // one modem places every call
        {"5551234", "/dev/ttyS0", false},
    };
    for (const auto& c : cases) {
        // Two spellings must give the same key exactly when 'same' says so; COM7 meets
        // /dev/ttyUSB3 through the ports.ini entry, and every phone number shares the one modem
        // key.
        const QString a = LinkResourceKey(c.a), b = LinkResourceKey(c.b);
        EXPECT_FALSE(a.isEmpty()) << c.a;
        EXPECT_EQ(a == b, c.same) << c.a << " / " << c.b << ": " << a.toStdString() << " / " << b.toStdString();
    }
    // An empty address and a bare G2 prefix give the same key.
    EXPECT_EQ(LinkResourceKey(""), LinkResourceKey("G2")) << "the project's own port";
    EXPECT_NE(LinkResourceKey(""), LinkResourceKey("COM3"));
    // A port that is not a number gives an empty key.
    EXPECT_TRUE(LinkResourceKey("P10.0.0.7:notaport").isEmpty());
}

TEST(JobPlan, ALineWaitsForItsResourceAndLinesOfOneResourceKeepFileOrder) {
    ConfigDir config;
    TJobPlan plan;
    plan.AddLink("DOWNLOAD P10.0.0.1:1 9600 GEN2", 1); // A
    plan.AddLink("DOWNLOAD P10.0.0.2:1 9600 GEN2", 2); // B
    plan.AddLink("DOWNLOAD R10.0.0.1:1 9600 GEN2", 3); // A again, another spelling
    plan.AddLink("DOWNLOAD P10.0.0.3:1 9600 GEN2", 4); // C

    QSet<QString> busy;
    // Takes the next ready line, marks its resource busy as a running job would, and returns its
    // number, or 0 when no line can start.
    auto take = [&] {
        auto j = plan.TakeReady(busy);
        if (j) busy.insert(j->Resource);
        return j ? j->Number : 0;
    };
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(take(), 4) << "line 3 waits for line 1's relay";
    EXPECT_EQ(take(), 0);
    busy.remove(LinkResourceKey("P10.0.0.1:1"));
    EXPECT_EQ(take(), 3);
    EXPECT_FALSE(plan.Waiting());
}

TEST(JobPlan, ALineStartsFromTheStateTheLinesBeforeItLeft) {
    ConfigDir config;
    TJobPlan plan("P10.0.0.9:9");
    plan.AddLink("DOWNLOAD \"\" 9600", 1); // the address given to the program
    plan.AddSetup("PROJECT North");
    plan.AddSetup("SET COM7 9600");
    plan.AddLink("DOWNLOAD", 4);           // the SET's address
    plan.AddLink("DOWNLOAD 5551234 9600", 5);
    plan.AddLink("DOWNLOAD xyz 9600", 6); // names nothing: runs alone, and reports why
    plan.AddLink("DOWNLOAD xyz 9600", 7);

    std::vector<TJobLine> jobs;
    while (auto j = plan.TakeReady({})) jobs.push_back(*j);
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_EQ(jobs[0].Resource, "tcp:10.0.0.9:9");
    EXPECT_TRUE(jobs[0].Setup.isEmpty());
    EXPECT_EQ(jobs[1].Resource, "serial:/dev/ttyUSB3");
    EXPECT_EQ(jobs[1].Setup, (QStringList{"DOWNLOAD \"\" 9600", "PROJECT North", "SET COM7 9600"}));
    EXPECT_EQ(jobs[2].Resource, "modem");
    EXPECT_EQ(jobs[2].Setup.size(), 4);
    // The two xyz lines, which name no resource, get different resources from each other.
    EXPECT_NE(jobs[3].Resource, jobs[4].Resource);
}

TEST(JobPlan, OnlyDownloadAndScanLinesTalkToALogger) {
    // The command word matches without regard to case.
    EXPECT_TRUE(IsLinkCommand("DOWNLOAD P10.0.0.1:1 9600"));
    EXPECT_TRUE(IsLinkCommand("download /dev/ttyS0 9600"));
    EXPECT_TRUE(IsLinkCommand("SCANSITE a b c"));
    for (const char* line : {"PROJECT North", "SET COM3 9600", "GEN 2", "FETCH everything"})
        EXPECT_FALSE(IsLinkCommand(line)) << line;
}

} // namespace

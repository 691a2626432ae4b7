// Downloads through tarvik-cli over lines that add stars, stray bytes, flipped bits or silence: every one
// ends exact or fails cleanly, and a failure never costs a file that was already there.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

QStringList Lines(const QString& file) {
    QStringList lines;
    QString error;
    EXPECT_TRUE(tarvik::platform::ReadTextLines(file, lines, &error)) << error.toStdString();
    return lines;
}

enum class Outcome { Exact, CleanFailure, Wrong };

class CliFaultTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // One raw download against a simulator started with `simArgs`; compares with the simulator's own text.
    Outcome Download(const QString& model, int generation, const QStringList& simArgs, QString* detail) {
        const QString want = Path("want.raw"), got = Path("got.raw");
        QFile::remove(want);
        QFile::remove(got);
        SimProcess sim(QStringList{"--model", model, "--pty", "--save-raw", want} + simArgs);
        if (!sim.started()) {
            *detail = "simulator did not start: " + sim.error();
            return Outcome::Wrong;
        }
        const ProcessResult r = RunCli(
            {"--generation", QString::number(generation), "--address", sim.address(), "raw-download", "--out", got},
            Path("config"));
        *detail = r.err;
        if (r.crashed) return Outcome::Wrong;
        if (r.exitCode == 3) return Outcome::CleanFailure;
        if (r.exitCode != 0) return Outcome::Wrong;
        const QStringList g = Lines(got), w = Lines(want);
        // Line 0 carries the readings refreshed before the download; configuration and pointers must match.
        const bool exact = g.size() == w.size() && g.mid(1) == w.mid(1) && g[0].left(82) == w[0].left(82) &&
                           g[0].mid(88, 8) == w[0].mid(88, 8);
        if (!exact) {
            *detail = QString("exit 0 with a download that differs from the logger's memory (%1 lines, want %2)")
                          .arg(g.size())
                          .arg(w.size());
            for (qsizetype i = 0; i < std::min(g.size(), w.size()); ++i)
                if (g[i] != w[i]) {
                    *detail += QString("\nline %1:\n got %2\nwant %3").arg(i).arg(g[i], w[i]);
                    break;
                }
            *detail += "\n" + r.err;
        }
        return exact ? Outcome::Exact : Outcome::Wrong;
    }
};

}  // namespace

TEST_F(CliFaultTest, StarsAndStrayBytesBeforeEveryReplyNeverGiveAWrongDownload) {
    struct Model {
        const char* name;
        int generation;
    };
    struct Line {
        const char* name;
        QStringList args;
    };
    const Model models[] = {{"gen1", 1}, {"gen1-mux", 1}, {"rb", 2}, {"vd", 2}};
    const Line lines[] = {
        {"one leading star", {"--leading-stars", "1"}},
        {"four leading stars", {"--leading-stars", "4"}},
        {"up to eight stray bytes", {"--stray-rate", "1", "--stray-max", "8"}},
        {"eight stray bytes or fewer, then two stars",
         {"--stray-rate", "1", "--stray-max", "8", "--leading-stars", "2"}},
    };
    for (const Model& m : models) {
        int exact = 0;
        for (const Line& l : lines) {
            for (const char* seed : {"1", "2"}) {
                SCOPED_TRACE(testing::Message() << m.name << ", " << l.name << ", seed " << seed);
                QString detail;
                const Outcome o =
                    Download(m.name, m.generation, l.args + QStringList{"--records", "60", "--seed", seed}, &detail);
                EXPECT_NE(o, Outcome::Wrong) << detail.toStdString();
                exact += o == Outcome::Exact;
            }
        }
        // Clean failures are allowed; a line that always fails would hide a broken offset search.
        EXPECT_GE(exact, 6) << m.name;
    }
}

TEST_F(CliFaultTest, DownloadAtOneFlipInTwoThousandBytesCompletesExact) {
    // A 60 KB sector read in 512-byte blocks: with fixed blocks most such downloads fail on a block that
    // never gets through, and some pass parity with two flips of the same bit in one block.
    for (const char* seed : {"3", "4"}) {
        SCOPED_TRACE(seed);
        QString detail;
        EXPECT_EQ(
            Download("vd", 2, {"--wrap", "--memory-size", "61440", "--flip-rate", "0.0005", "--seed", seed}, &detail),
            Outcome::Exact)
            << detail.toStdString();
    }
}

TEST_F(CliFaultTest, FailedDownloadKeepsTheFileThereAndWritesThePartialBeside) {
    const QString out = Path("site.raw");
    {
        SimProcess sim({"--model", "vd", "--pty", "--records", "400", "--seed", "5"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        ASSERT_EQ(
            RunCli({"--generation", "2", "--address", sim.address(), "raw-download", "--out", out}, Path("config"))
                .exitCode,
            0);
    }
    const QStringList good = Lines(out);
    // The same logger stops answering part way through the next download.
    SimProcess sim({"--model", "vd", "--pty", "--records", "400", "--seed", "5", "--fall-silent-after", "12"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult r =
        RunCli({"--generation", "2", "--address", sim.address(), "raw-download", "--out", out}, Path("config"));
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    EXPECT_EQ(Lines(out), good);
    const QString partial = Path("site.partial.raw");
    EXPECT_TRUE(r.err.contains(partial)) << r.err.toStdString();
    const QStringList part = Lines(partial);
    ASSERT_GT(part.size(), 3);
    EXPECT_LT(part.size(), good.size());
    // What the partial holds is the start of the good download.
    EXPECT_EQ(part.mid(1, part.size() - 4), good.mid(1, part.size() - 4));
}

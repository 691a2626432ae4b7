// Programming reads the configuration back: a logger whose header memory keeps no write is a failed
// programming, and the message names every field that differs, the logger number and description too.
#include "platform/TextFile.h"
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

TEST(ProgrammingReadBack, EveryFieldThatDiffersIsNamed) {
    struct Case {
        const char* model;
        int generation;
    } cases[] = {{"gen1", 1}, {"rb", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SimProcess sim({"--model", c.model, "--pty", "--records", "20", "--logger-number", "5", "--description",
                        "OLD NAME", "--ignore-header-writes"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        QTemporaryDir dir;
        auto cli = [&](const QStringList& args) {
            return RunCli(QStringList{"--generation", QString::number(c.generation), "--address", sim.address(),
                                      "--yes"} + args,
                          dir.filePath("config"));
        };
        ProcessResult r = cli({"program", "--save", dir.filePath("now.dat")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList lines;
        QString error;
        ASSERT_TRUE(tarvik::platform::ReadTextLines(dir.filePath("now.dat"), lines, &error));
        lines[3] = lines[3] == "7" ? "8" : "7";  // the minutes of the sample rate
        ASSERT_TRUE(tarvik::platform::WriteTextLines(dir.filePath("new.dat"), lines, &error));
        r = cli({"program", dir.filePath("new.dat"), "--number", "6", "--description", "NEW NAME"});
        EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("differs from the one written (UnitNumber, UnitDescription, ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("SampleRate")) << r.err.toStdString();
        // The logger still holds what it had.
        r = cli({"program", "--show", "--json"});
        EXPECT_TRUE(r.out.contains("\"description\": \"OLD NAME\"")) << r.out.toStdString();
    }
}

// Every fuzz target starts from a seed corpus of its own.
#include "support/TestPaths.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(FuzzCorpus, EveryTargetHasSeeds) {
    const QDir fuzz(tarvik::test::SourceDir() + "/fuzz");
    const QStringList targets = fuzz.entryList({"*.cpp"}, QDir::Files);
    ASSERT_FALSE(targets.isEmpty());
    for (const QString& t : targets) {
        const QString corpus = fuzz.filePath("corpus/" + QFileInfo(t).completeBaseName());
        SCOPED_TRACE(corpus.toStdString());
        EXPECT_FALSE(QDir(corpus).entryList(QDir::Files).isEmpty());
    }
}

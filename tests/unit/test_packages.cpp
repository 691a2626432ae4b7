// Project packages at their limits: sizes, entry counts, damaged entries, permissions and leftovers of
// killed runs, on real zip files built with libzip and checked with the real unzip.
#include "platform/Zip.h"
#include "project/ProjectList.h"
#include "support/DataFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

using tarvik::platform::UnzipLimits;
using tarvik::platform::UnzipTo;
using tarvik::test::ReadFileBytes;
using tarvik::test::WriteFileBytes;

namespace {

struct Entry {
    QByteArray name;
    QByteArray data;
    bool stored = false; // no compression, so a test can find and damage the bytes
};

void MakeZip(const QString& file, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const Entry& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t i = zip_file_add(z, e.name.constData(), s, 0);
        ASSERT_GE(i, 0);
        if (e.stored) {
            ASSERT_EQ(zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0), 0);
        }
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Everything below a folder: relative path -> content ("/" for a folder).
std::map<QString, QByteArray> Snapshot(const QString& folder) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out[QDir(folder).relativeFilePath(p)] = QFileInfo(p).isDir() ? QByteArray("/") : ReadFileBytes(p);
    }
    return out;
}

class PackagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        target = root.path() + "/Target";
        QDir().mkpath(target + "/SEN");
        WriteFileBytes(target + "/a.txt", "the old a");
        WriteFileBytes(target + "/SEN/keep.sen", "keep");
        before = Snapshot(target);
    }
    QTemporaryDir root;
    QString target;
    std::map<QString, QByteArray> before;
};

} // namespace

// Every refusal names the package and what is wrong, mentions no staging folder, and leaves the target
// exactly as it was.
TEST_F(PackagesTest, RefusedPackagesLeaveTheTargetAsItWas) {
    const QByteArray big(2 << 20, '\0'); // 2 MiB that compress to a few KiB

    const QString twoEntriesSecondBad = root.path() + "/badcrc.ppf";
    MakeZip(twoEntriesSecondBad, {{"a.txt", "the new a", true}, {"b.txt", "second entry data", true}});
    {
        QByteArray bytes = ReadFileBytes(twoEntriesSecondBad);
        const qsizetype at = bytes.indexOf("second entry data");
        ASSERT_GT(at, 0);
        bytes[at] = 'S'; // the CRC no longer matches
        ASSERT_TRUE(WriteFileBytes(twoEntriesSecondBad, bytes));
    }

    // Headers that understate the size: the count while extracting must still stop it.
    const QString lying = root.path() + "/lying.ppf";
    MakeZip(lying, {{"small.txt", "x"}, {"RAW/huge.raw", big}});
    {
        QByteArray bytes = ReadFileBytes(lying);
        const QByteArray name = "RAW/huge.raw";
        for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
            // Local header: size at 22, name at 30; central directory: size at 24, name at 46.
            const bool central = at >= 46 && bytes.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4);
            const qsizetype sizeAt = central ? at - 46 + 24 : at - 30 + 22;
            bytes[sizeAt] = 100;
            bytes[sizeAt + 1] = bytes[sizeAt + 2] = bytes[sizeAt + 3] = 0;
        }
        ASSERT_TRUE(WriteFileBytes(lying, bytes));
    }

    const QString expands = root.path() + "/expands.ppf";
    MakeZip(expands, {{"a.txt", "the new a"}, {"RAW/huge.raw", big}});

    const QString many = root.path() + "/many.ppf";
    std::vector<Entry> entries;
    for (int i = 0; i < 11; ++i)
        entries.push_back({"TXT/" + QByteArray::number(i) + ".txt", "x"});
    MakeZip(many, entries);

    const QString fileForFolder = root.path() + "/fileforfolder.ppf";
    MakeZip(fileForFolder, {{"a.txt", "the new a"}, {"SEN", "a file where the folder is"}});

    const UnzipLimits small{1 << 20, 10};
    struct Case {
        const char* what;
        QString package;
        UnzipLimits limits;
        QStringList expected;
    };
    const Case cases[] = {
        {"second entry damaged", twoEntriesSecondBad, {}, {"\"b.txt\"", "damaged"}},
        {"expands beyond the limit", expands, small, {"RAW/huge.raw", "expands beyond 1.0 MiB"}},
        {"headers understate the size", lying, small, {"RAW/huge.raw"}},
        {"too many entries", many, small, {"11 entries", "10"}},
        {"a file where a folder is", fileForFolder, {}, {"\"SEN\"", "folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(UnzipTo(c.package, target, &error, c.limits));
        EXPECT_TRUE(error.contains(c.package)) << error.toStdString();
        for (const QString& e : c.expected)
            EXPECT_TRUE(error.contains(e)) << error.toStdString();
        EXPECT_TRUE(error.contains("nothing was extracted")) << error.toStdString();
        EXPECT_FALSE(error.contains(tarvik::platform::kTemporaryPrefix)) << error.toStdString();
        EXPECT_EQ(Snapshot(target), before);
    }

    // The same packages within the limits (and the damage undone) do unpack.
    QString error;
    EXPECT_TRUE(UnzipTo(expands, target, &error)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(target + "/a.txt"), "the new a");
    EXPECT_EQ(ReadFileBytes(target + "/RAW/huge.raw").size(), big.size());
}

TEST_F(PackagesTest, MoreThanAHundredThousandEntriesAreRefusedByDefault) {
    const QString package = root.path() + "/crowded.ppf";
    std::vector<Entry> entries;
    entries.reserve(100001);
    for (int i = 0; i < 100001; ++i)
        entries.push_back({QByteArray::number(i, 36), {}});
    MakeZip(package, entries);
    QString error;
    EXPECT_FALSE(UnzipTo(package, target, &error));
    EXPECT_TRUE(error.contains("100001 entries")) << error.toStdString();
    EXPECT_EQ(Snapshot(target), before);
}

// Packages get 0666 less the umask, like any file the user creates, and the real unzip reads them.
TEST_F(PackagesTest, PackagesFollowTheUmask) {
    QDir().mkpath(root.path() + "/Proj/RAW");
    WriteFileBytes(root.path() + "/Proj/RAW/x.raw", "raw");
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        const QString package = root.path() + QString("/p%1.ppf").arg(mask);
        QString error;
        const bool packed = tarvik::project::PackProject(root.path() + "/Proj", package, false, &error);
        ::umask(old);
        ASSERT_TRUE(packed) << error.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(package).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        QProcess unzip;
        unzip.start("unzip", {"-t", package});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    }
}

// A pack or unpack killed mid-way leaves temporaries; the next pack neither includes them nor keeps
// them, while those of a process still running are left alone.
TEST_F(PackagesTest, PackingSkipsTemporariesAndRemovesStaleOnes) {
    const QString project = root.path() + "/Proj";
    QDir().mkpath(project + "/RAW");
    WriteFileBytes(project + "/RAW/x.raw", "raw");
    const QString prefix = tarvik::platform::kTemporaryPrefix;
    // No process has this id: ids stop well below it.
    const QString dead = prefix + "999999999-";
    const QString alive = prefix + QString::number(::getpid()) + "-";
    WriteFileBytes(project + "/" + dead + "abc.ppf", "half a package");
    WriteFileBytes(project + "/" + dead + "abc.ppf.x1Y2z3", "the zip writer's own temporary");
    QDir().mkpath(project + "/" + dead + "stage/RAW");
    WriteFileBytes(project + "/" + dead + "stage/RAW/y.raw", "half an unpack");
    WriteFileBytes(project + "/" + alive + "busy.ppf", "another pack at work");

    const QString package = project + "/Proj.ppf"; // packed into the folder itself
    QString error;
    ASSERT_TRUE(tarvik::project::PackProject(project, package, false, &error)) << error.toStdString();

    QStringList names;
    ASSERT_TRUE(tarvik::platform::ZipEntryNames(package, &names, &error));
    EXPECT_EQ(names, QStringList{"RAW/x.raw"});
    const QStringList left = QDir(project).entryList({prefix + "*"}, QDir::Files | QDir::Dirs | QDir::Hidden |
                                                                         QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{alive + "busy.ppf"});
}

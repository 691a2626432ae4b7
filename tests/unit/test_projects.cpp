// The project list, activation, creation and packages, on real folders and real zip files.
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/Sound.h"
#include "platform/Zip.h"
#include "project/PhoneBook.h"
#include "project/ProjectList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

using namespace tarvik::project;
using tarvik::platform::IniFile;

namespace {

// Exercises the project layer against real folders under one temporary directory: bootstrapping
// and reading the project list, activating a project, creating and removing list entries, packing
// and unpacking project packages, the name helpers and the phone book. The fixture points the
// config and data environment variables at fresh subfolders of root and seeds the data folder's
// Samples with three files, so every test starts with no list and known samples. Activation
// reports problems only through the session's DisplayError callback, which appends to errors, so
// tests count and compare those texts. Package tests run the external unzip and python3 tools to
// confirm the output is a standard zip.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from this helper, so a failed open lets the
    // calling test go on and fail at its later checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file yields an empty array, so a comparison with the expected
    // contents fails instead of erroring.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Config and data folders of their own for each test.
class ProjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Both variables are set before the test body runs, so every config and data path the
        // project calls use falls inside root.
        qputenv("TARVIK_CONFIG_DIR", (root.path() + "/config").toUtf8());
        qputenv("TARVIK_DATA_DIR", (root.path() + "/data").toUtf8());
        // Three samples with different extensions; the activation test expects them under the
        // project's FMT, SEN and TXT subfolders.
        WriteFile(root.path() + "/data/Samples/default8Ch.sff", "[Sensor 1]\r\n");
        WriteFile(root.path() + "/data/Samples/2.5VOLT.sen", "sample sensor");
        WriteFile(root.path() + "/data/Samples/demo.prn", "sample prn");
        session.DisplayError = [this](const QString& t) { errors << t; };
        session.Sound = &sound;
        session.ActiveWriteMaxPauseMs = 1;
    }
    // Unsets the variables so nothing later in the same process points at root, which is removed
    // with the fixture.
    void TearDown() override {
        qunsetenv("TARVIK_CONFIG_DIR");
        qunsetenv("TARVIK_DATA_DIR");
    }
    // mkpath also succeeds when the folder already exists, so asking for the same name twice
    // returns the same path.
    QString Folder(const QString& name) {
        const QString p = root.path() + "/" + name;
        QDir().mkpath(p);
        return p;
    }

    // QTemporaryDir deletes the folder and everything in it on destruction, taking the list file
    // and all projects with it.
    QTemporaryDir root;
    TProjectSession session;
    tarvik::platform::TSilentSoundPlayer sound;
    QStringList errors;
};

}  // namespace

TEST_F(ProjectsTest, BootstrapCreatesTheDefaultList) {
    TProjectEntry active;
    QString error;
    // With no list file yet, bootstrap writes one holding a single default entry and returns that
    // entry as active.
    ASSERT_TRUE(BootstrapProjectsIni(&active, &error)) << error.toStdString();
    EXPECT_EQ(active.Name, "Hollinde");
    EXPECT_TRUE(active.Path.endsWith("/hollinde"));
    std::vector<TProjectEntry> list;
    ASSERT_TRUE(ReadProjectList(&list, &error));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "Hollinde");
    // A section without keys shows the error text; the file is kept on the next bootstrap.
    IniFile ini;
    ini.load(ProjectsIniPath());
    // The section gets a key but not the ones an entry needs, so it reads back as an entry named
    // kProjectListError after the valid one.
    ini.writeString("Broken", "Other", "x");
    ini.save(ProjectsIniPath());
    // A second bootstrap must keep the existing file: the broken section survives and the count
    // goes from 1 to 2.
    ASSERT_TRUE(BootstrapProjectsIni(&active, &error));
    ASSERT_TRUE(ReadProjectList(&list, &error));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Name, kProjectListError);
}

TEST_F(ProjectsTest, ActivationCreatesFoldersAndCopiesSamplesOnce) {
    const QString path = Folder("Alpha");
    // A folder from Windows in another letter case is used, not doubled.
    QDir(path).mkdir("fmt");
    // Activation creates each name from ProjectSubfolders and copies the samples in, reporting
    // nothing through DisplayError.
    ASSERT_TRUE(ChangeActiveProject(session, "Alpha", path));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    for (const QString& f : ProjectSubfolders()) {
        SCOPED_TRACE(f.toStdString());
        // FindIgnoringCase resolves each required name against the disk, so the existing lowercase
        // fmt satisfies its entry just as a new folder does.
        EXPECT_TRUE(QFileInfo(tarvik::platform::FindIgnoringCase(path, f)).isDir());
    }
    EXPECT_FALSE(QFileInfo::exists(path + "/FMT"));
    // The sample lands in the existing lowercase folder, while the TXT path uses the case
    // activation gave the new folder.
    EXPECT_TRUE(QFileInfo::exists(path + "/fmt/default8Ch.sff"));
    EXPECT_TRUE(QFileInfo::exists(path + "/TXT/demo.prn"));
    // A settings file named after the project is written when none exists.
    EXPECT_TRUE(QFileInfo::exists(path + "/Alpha.ini"));
    EXPECT_EQ(session.ActiveProject, "Alpha");
    EXPECT_EQ(session.CurrentProject.ComSettings.Direct.BaudRate, 4800);  // every default

    WriteFile(path + "/SEN/2.5VOLT.sen", "changed by the user");
    // Activating the same project again must not overwrite a sample already present, so the user's
    // edit stays.
    ASSERT_TRUE(ChangeActiveProject(session, "Alpha", path));
    EXPECT_EQ(ReadFile(path + "/SEN/2.5VOLT.sen"), "changed by the user");

    IniFile list;
    // The choice is persisted in the list file under kCurrentActiveProject with both name and
    // path.
    ASSERT_TRUE(list.load(ProjectsIniPath()));
    EXPECT_EQ(list.readString(kCurrentActiveProject, "Name"), "Alpha");
    EXPECT_EQ(list.readString(kCurrentActiveProject, "Path"), path);
}

TEST_F(ProjectsTest, ActivationFailures) {
    // A missing folder fails with exactly one message and leaves ActiveProject unset.
    EXPECT_FALSE(ChangeActiveProject(session, "Nowhere", root.path() + "/missing"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], root.path() + "/missing could not be found.  Please correct the error or select another project.");
    EXPECT_TRUE(session.ActiveProject.isEmpty());
    // Without a project the link still gets working settings: the defaults the command line uses, not zeros.
    THollindeProject defaults;
    // Reference values come from loading an empty IniFile with no path; the failed activation must
    // leave the session with the same timeout.
    ASSERT_TRUE(defaults.OpenConfigFromIni(IniFile(), {}, nullptr));
    EXPECT_EQ(session.CurrentProject.ComSettings.Direct.TimeOut, defaults.ComSettings.Direct.TimeOut);
    EXPECT_GT(session.CurrentProject.ComSettings.Direct.TimeOut, 0);
    EXPECT_GT(session.CurrentProject.ComSettings.Gen2Direct.TimeOut, 0);

    errors.clear();
    const QString path = Folder("Bad");
    // A non-numeric timeout makes the settings load fail; the message starts with the CopyAttempt
    // and TempProjectFile block and names the offending key.
    WriteFile(path + "/Bad.ini", "[Direct Communications]\r\nGlobal COM TimeOut=two\r\n");
    EXPECT_FALSE(ChangeActiveProject(session, "Bad", path));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("CopyAttempt=99\r\nTempProjectFile=")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("Global COM TimeOut")) << errors[0].toStdString();
    // Unlike the missing-folder case, the name is already recorded when the settings fail to load.
    EXPECT_EQ(session.ActiveProject, "Bad");

    errors.clear();
    // A name that climbs out with ".." is rejected with one message even though the folder itself
    // exists.
    EXPECT_FALSE(ChangeActiveProject(session, "../escape", path));
    EXPECT_EQ(errors.size(), 1);
}

// Each brand keeps its own active project; one that never chose one starts in Tarvik's.
TEST_F(ProjectsTest, EachBrandKeepsItsOwnActiveProject) {
    const QString alpha = Folder("Alpha"), beta = Folder("Beta");
    // The fixture session activates Alpha for its brand, which then also serves the brand that has
    // never chosen.
    ASSERT_TRUE(ChangeActiveProject(session, "Alpha", alpha));
    TProjectEntry active;
    QString error;
    ASSERT_TRUE(BootstrapProjectsIni(&active, &error, TBrand::Melvane));
    EXPECT_EQ(active.Name, "Alpha");
    // A second session of another brand activates Beta; its record must not replace the one
    // written for Alpha.
    TProjectSession dornick;
    dornick.Brand = TBrand::Dornick;
    dornick.ActiveWriteMaxPauseMs = 1;
    ASSERT_TRUE(ChangeActiveProject(dornick, "Beta", beta));
    struct Case {
        TBrand brand;
        const char* active;
    } cases[] = {{TBrand::Tarvik, "Alpha"}, {TBrand::Melvane, "Alpha"}, {TBrand::Dornick, "Beta"}};
    // After both activations each brand is bootstrapped again: two resolve to Alpha, the third to
    // its own Beta.
    for (const Case& c : cases) {
        ASSERT_TRUE(BootstrapProjectsIni(&active, &error, c.brand));
        EXPECT_EQ(active.Name, c.active) << static_cast<int>(c.brand);
    }
    // The brands' entries are no projects of the list.
    std::vector<TProjectEntry> list;
    // Activations write active-project records only and add no list entries, so the list reads
    // back empty.
    ASSERT_TRUE(ReadProjectList(&list, &error));
    EXPECT_TRUE(list.empty()) << list.size();
}

TEST_F(ProjectsTest, CreateAddsToTheListAndNeedsAFolder) {
    QString error;
    // Creation writes <name>.ini into the given folder and appends an entry whose Path is that
    // folder.
    ASSERT_TRUE(CreateNewProject("Plain", Folder("Plain"), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/Plain/Plain.ini"));
    std::vector<TProjectEntry> list;
    ASSERT_TRUE(ReadProjectList(&list, &error));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Path, root.path() + "/Plain");
    // A folder that does not exist makes creation fail and leaves the list at one entry.
    EXPECT_FALSE(CreateNewProject("Lost", root.path() + "/no/such/folder", &error));
    ASSERT_TRUE(ReadProjectList(&list, &error));
    EXPECT_EQ(list.size(), 1u);
    // Removing the only entry is refused with a message, so the list keeps its one project.
    EXPECT_FALSE(RemoveProjectFromList("Plain", &error));
    EXPECT_TRUE(error.startsWith("Tarvik needs at least one project")) << error.toStdString();
}

TEST_F(ProjectsTest, PackageRoundTripIsAStandardZip) {
    const QString path = Folder("Gamma");
    ASSERT_TRUE(ChangeActiveProject(session, "Gamma", path));
    // A sizeable file of known content checks that the round trip gives it back byte for byte.
    WriteFile(path + "/RAW/site.raw", QByteArray(200000, 'r'));
    // An older package inside the folder must be left out of the new one, as the name check below
    // confirms.
    WriteFile(path + "/old.ppf", "an earlier package");
    WriteFile(path + "/RegValues.txt", "BaudRate=9600");
    const QString package = root.path() + "/Gamma.ppf";
    QString error;
    // false means an existing package is not overwritten; packing also removes RegValues.txt from
    // the folder.
    ASSERT_TRUE(PackProject(path, package, false, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path + "/RegValues.txt"));

    QProcess unzip;
    // unzip -t checks every entry's CRC, and exit code 0 means all of them passed.
    unzip.start("unzip", {"-t", package});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    QProcess py;
    // testzip returns None when every entry reads back correctly; the sorted names are printed one
    // per line for the checks below.
    py.start("/usr/bin/python3", {"-c", "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                         "assert z.testzip() is None; print('\\n'.join(sorted(z.namelist())))",
                                  package});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QStringList names = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Entry names are relative to the project folder and use forward slashes.
    EXPECT_TRUE(names.contains("Gamma.ini"));
    EXPECT_TRUE(names.contains("RAW/site.raw"));
    EXPECT_TRUE(names.contains("FMT/default8Ch.sff"));
    EXPECT_FALSE(names.contains("old.ppf"));

    // An existing package is replaced only on request.
    EXPECT_FALSE(PackProject(path, package, false, &error));
    EXPECT_TRUE(error.contains("already exists"));
    // With overwrite true the package is replaced, and no hidden temporary file starting with
    // .Gamma is left beside it.
    EXPECT_TRUE(PackProject(path, package, true, &error)) << error.toStdString();
    EXPECT_TRUE(QDir(root.path()).entryList({".Gamma*"}, QDir::Hidden | QDir::Files).isEmpty());

    const QString target = root.path() + "/Unpacked";
    // Unpacks under a new name into a folder that does not exist yet, then registers Gamma2 with
    // that path.
    ASSERT_TRUE(UnpackProject(package, "Gamma2", target, &error)) << error.toStdString();
    EXPECT_EQ(ReadFile(target + "/RAW/site.raw"), QByteArray(200000, 'r'));
    // The sample is in the package because activation copied it into the project.
    EXPECT_TRUE(QFileInfo::exists(target + "/SEN/2.5VOLT.sen"));
    std::vector<TProjectEntry> list;
    ASSERT_TRUE(ReadProjectList(&list, &error));
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](auto& e) { return e.Name == "Gamma2" && e.Path == target; }));
    // The hidden .unpack-* staging folder must be gone after a successful unpack.
    EXPECT_TRUE(QDir(target).entryList({".unpack-*"}, QDir::Hidden | QDir::Dirs).isEmpty());
}

TEST_F(ProjectsTest, BadPackagesChangeNothing) {
    const QString target = Folder("Target");
    WriteFile(target + "/keep.txt", "keep");

    // Builds zips with libzip so entry names can hold anything; the ASSERTs inside return only
    // from this lambda.
    auto makeZip = [&](const QString& file, const std::vector<std::pair<const char*, QByteArray>>& entries) {
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        std::vector<QByteArray> keep;
        for (const auto& [name, data] : entries) {
            // zip_source_buffer with freep 0 reads the caller's memory when the archive is written
            // at zip_close, so each data array is kept alive until then.
            keep.push_back(data);
            zip_source_t* s = zip_source_buffer(z, keep.back().constData(), keep.back().size(), 0);
            ASSERT_GE(zip_file_add(z, name, s, 0), 0);
        }
        ASSERT_EQ(zip_close(z), 0);
    };
    const QString escaping = root.path() + "/escape.ppf";
    // A harmless entry comes before the escaping one, so a failure must also leave ok.txt out of
    // the target.
    makeZip(escaping, {{"ok.txt", "fine"}, {"../evil.txt", "outside"}});
    const QString absolute = root.path() + "/absolute.ppf";
    makeZip(absolute, {{"/tmp/evil.txt", "outside"}});
    const QString backslash = root.path() + "/backslash.ppf";
    // Backslashes climb out of the target just as slashes do; the expected fragment is only
    // evil.txt, which any rewritten form of the name still holds.
    makeZip(backslash, {{"SEN\\..\\..\\evil.txt", "outside"}});
    const QString notZip = root.path() + "/text.ppf";
    WriteFile(notZip, "this is not a zip file");
    const QString good = root.path() + "/good.ppf";
    makeZip(good, {{"a.txt", QByteArray(5000, 'a')}});
    const QString truncated = root.path() + "/truncated.ppf";
    // Half of a valid archive: the central directory at the end of the file is cut off.
    WriteFile(truncated, ReadFile(good).left(ReadFile(good).size() / 2));

    // Each pair is a bad package and a fragment its error must contain besides the package's own
    // path.
    const std::pair<QString, const char*> cases[] = {{escaping, "../evil.txt"}, {absolute, "/tmp/evil.txt"},
                                                     {backslash, "evil.txt"},   {notZip, "not a readable zip"},
                                                     {truncated, "zip"}};
    for (const auto& [file, expected] : cases) {
        SCOPED_TRACE(file.toStdString());
        QString error;
        EXPECT_FALSE(tarvik::platform::UnzipTo(file, target, &error));
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(expected)) << error.toStdString();
        // After each failure the target holds only keep.txt, hidden entries included.
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"keep.txt"});
    }
    // Nothing was written beside root either.
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/evil.txt"));
}

TEST_F(ProjectsTest, NamesAndPackageNames) {
    // Both separator kinds and a trailing separator all give the last folder name.
    const char* dirNames[][2] = {{"/a/b/Project", "Project"}, {"/a/b/Project/", "Project"}, {"C:\\1log\\Site", "Site"}};
    for (const auto& c : dirNames) EXPECT_EQ(ExtractProjectDirName(c[0]), c[1]) << c[0];
    // North.Slope.ppf gives North up to the first dot and North.Slope up to the last; a name with
    // no dot comes back whole.
    EXPECT_EQ(PackageNameUpToFirstDot("/x/North.Slope.ppf"), "North");
    EXPECT_EQ(PackageNameUpToLastDot("/x/North.Slope.ppf"), "North.Slope");
    EXPECT_EQ(PackageNameUpToFirstDot("/x/Plain"), "Plain");
    // Empty names, "..", either separator and a closing bracket are all rejected.
    for (const char* bad : {"", "..", "a/b", "a\\b", "x]"}) EXPECT_FALSE(IsValidProjectName(bad)) << bad;
}

TEST_F(ProjectsTest, PhoneBookRules) {
    const QString file = root.path() + "/Phonebook.ini";
    TPhoneBook book;
    // Rows hold a blank number and a duplicate site; saving drops the blank row and keeps the
    // first North with its number 5551234.
    book.Rows = {{"North", "5551234"}, {"Middle", ""}, {"South", "R192.0.2.7:4001"}, {"North", "999"}};
    QString error;
    ASSERT_TRUE(book.SavePhoneNumbers(file, &error));
    IniFile ini;
    ASSERT_TRUE(ini.load(file));
    // Index lists the saved sites in row order, and Defaults/_Entries holds their count as text.
    EXPECT_EQ(ini.readSection("Index"), (QStringList{"North", "South"}));
    EXPECT_EQ(ini.readString("Defaults", "_Entries"), "2");
    EXPECT_FALSE(ini.sectionExists("Middle"));
    EXPECT_EQ(ini.readString("North", "Number"), "5551234");

    // Sections named "Index" and "Defaults" are never sites, whatever they hold.
    ini.writeString("Index", "Extra", "#");
    ini.save(file);
    TPhoneBook loaded;
    // The extra key in Index adds no site, so two rows load.
    ASSERT_TRUE(loaded.LoadPhoneNumbers(file, &error));
    ASSERT_EQ(loaded.Rows.size(), 2u);
    EXPECT_EQ(loaded.Label, "Phonebook");
    // RowsWithSpares pads the 2 real rows with 100 spares here, giving 102.
    EXPECT_EQ(loaded.RowsWithSpares().size(), 102u);
    // The given ports come first, then one "site | number" entry per row.
    EXPECT_EQ(loaded.AddressEntries({"COM1"}), (QStringList{"COM1", "North | 5551234", "South | R192.0.2.7:4001"}));

    QStringList selector = loaded.AddressEntries({"COM1"});
    loaded.Rows[1].Number = "R192.0.2.8";
    // With one port ahead, row 1 (South) sits at selector index 2 and is rewritten with the new
    // number.
    loaded.UpdateAddressSelector(selector, 1, 2);
    EXPECT_EQ(selector[2], "South | R192.0.2.8");
    loaded.Rows.push_back({"East", "5550000"});
    // After a row is added, passing 3 grows the selector to 1 port plus 3 rows, 4 entries.
    loaded.UpdateAddressSelector(selector, 1, 3);
    EXPECT_EQ(selector.size(), 4);

    // Reserved section names and names with ']' are refused; adding an existing site replaces its
    // number instead of adding a row.
    EXPECT_FALSE(loaded.Add("Index", "1", &error));
    EXPECT_FALSE(loaded.Add("Bad]", "1", &error));
    EXPECT_TRUE(loaded.Add("North", "777", &error));
    EXPECT_EQ(loaded.Rows[0].Number, "777");
    EXPECT_TRUE(loaded.Remove("North", &error));
    // The second removal fails because the site is already gone.
    EXPECT_FALSE(loaded.Remove("North", &error));

    TPhoneBook missing;
    // A missing file loads as an empty book, not an error.
    ASSERT_TRUE(missing.LoadPhoneNumbers(root.path() + "/none.ini", &error));
    EXPECT_TRUE(missing.Rows.empty());
    // Clearing leaves one placeholder row whose site is a single space.
    missing.ClearPhoneNumbers();
    ASSERT_EQ(missing.Rows.size(), 1u);
    EXPECT_EQ(missing.Rows[0].Site, " ");
}

// A settings file that is no settings file stops the activation with a message naming that file (not the
// temporary copy it is read through).
TEST_F(ProjectsTest, ActivationReportsASettingsFileOfRandomBytes) {
    const QString path = Folder("Noise");
    QByteArray noise;
    // A fixed, reproducible run of 3000 bytes that is not text.
    for (int i = 0; i < 3000; ++i)
        noise += char((i * 7919 + 13) & 0xFF);
    WriteFile(path + "/Noise.ini", noise);
    EXPECT_FALSE(ChangeActiveProject(session, "Noise", path));
    ASSERT_EQ(errors.size(), 1);
    // section() keeps everything after the first "The exception read:" marker, the reason part of
    // the message.
    const QString reason = errors[0].section("The exception read:\r\n", 1);
    EXPECT_TRUE(reason.startsWith(path + "/Noise.ini: not a project settings file"))
        << errors[0].toStdString();
    // The failed activation leaves the original file byte for byte as it was.
    EXPECT_EQ(ReadFile(path + "/Noise.ini"), noise) << "the file is left as it was";
}

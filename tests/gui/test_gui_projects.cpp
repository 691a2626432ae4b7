// The project list window's rules.
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "PhoneBookPage.h"
#include "ProjectDialogs.h"

#include "platform/Ini.h"
#include "project/ProjectList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;

namespace {

// Fixture shared by every test below: a temporary home, a link thread running on `op`, a main
// window of the Tarvik brand, and an answerer whose `Texts`, `Buttons` and `Files` the tests read
// or preset.
class ProjectWindows : public ::testing::Test {
protected:
    test::TTempHome home;
    TGuiOperator op;
    // `link` is built from `op`, so `op` must stay declared above it; members are initialised in
    // declaration order.
    TLinkThread link{op};
    std::unique_ptr<TMainWindow> main;
    std::unique_ptr<test::TAnswerer> answers;

    void SetUp() override {
        // The link is started before the main window that is handed it is made.
        link.Start();
        main = std::make_unique<TMainWindow>(TBrand::Tarvik, op, link);
        answers = std::make_unique<test::TAnswerer>(op);
    }
    void TearDown() override {
        // The link is stopped before the window it was given to is destroyed.
        link.Stop();
        main.reset();
    }
    // Reads the list from disk on each call, so it shows what was saved rather than what a grid
    // shows; the error text is discarded and only the names are compared.
    QStringList Names() {
        std::vector<project::TProjectEntry> list;
        QString error;
        project::ReadProjectList(&list, &error);
        QStringList names;
        for (const auto& e : list) names << e.Name;
        return names;
    }
    QStringList GridNames(TProjectListWindow& w) {
        QStringList names;
        // Takes column 0 of every row and expects each row to hold an item there.
        for (int r = 0; r < w.Grid()->rowCount(); ++r) names << w.Grid()->item(r, 0)->text();
        return names;
    }
};

// With beta made active before the window opens, rows follow the file's order (alpha, beta), row 1
// is current, and column 1 holds a project's folder.
TEST_F(ProjectWindows, ListShowsTheProjectsAndSelectsTheActiveOne) {
    home.Project("alpha");
    home.Project("beta");
    home.ProjectList({"alpha", "beta"});
    main->ChangeActiveProject("beta", home.Path("beta"));
    TProjectListWindow list(*main);
    EXPECT_EQ(GridNames(list), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(list.Grid()->currentRow(), 1);
    EXPECT_EQ(list.Grid()->item(0, 1)->text(), home.Path("alpha"));
}

TEST_F(ProjectWindows, OpenActivatesTheSelectedProject) {
    home.Project("alpha");
    home.Project("beta");
    home.ProjectList({"alpha", "beta"});
    TProjectListWindow list(*main);
    // Selecting row 1 and opening it makes beta active, accepts the window and sets the main
    // window's label to "Project: " plus the name.
    list.Grid()->selectRow(1);
    list.OpenSelected();
    EXPECT_EQ(main->Session().ActiveProject, "beta");
    EXPECT_EQ(list.result(), QDialog::Accepted);
    EXPECT_EQ(main->ProjectLabel()->text(), "Project: beta");
}

// With a single project, removal is refused with one message that names the project, and the list
// on disk keeps it.
TEST_F(ProjectWindows, TheLastProjectIsNeverRemoved) {
    home.Project("alpha");
    home.ProjectList({"alpha"});
    TProjectListWindow list(*main);
    list.Grid()->selectRow(0);
    list.RemoveSelected();
    // Asserted rather than expected, so the index 0 read below exists.
    ASSERT_EQ(answers->Texts.size(), 1);
    EXPECT_EQ(answers->Texts[0],
              "Tarvik needs at least one project to function properly.  Please create an "
              "additional project before removing alpha from the list.");
    EXPECT_EQ(Names(), QStringList{"alpha"});
}

// Removing alpha of two drops it from both the saved list and the grid, makes the first one left
// (beta) active, and leaves alpha.ini in its folder.
TEST_F(ProjectWindows, RemovingKeepsTheFilesAndActivatesTheFirstLeft) {
    home.Project("alpha");
    home.Project("beta");
    home.ProjectList({"alpha", "beta"});
    TProjectListWindow list(*main);
    list.Grid()->selectRow(0);
    list.RemoveSelected();
    EXPECT_EQ(Names(), QStringList{"beta"});
    EXPECT_EQ(GridNames(list), QStringList{"beta"});
    EXPECT_EQ(main->Session().ActiveProject, "beta");
    EXPECT_TRUE(QFileInfo::exists(home.Path("alpha") + "/alpha.ini"));
}

// No project list is written here, so opening the window reports the missing projects.ini and
// shows an empty grid.
TEST_F(ProjectWindows, MissingListIsReported) {
    TProjectListWindow list(*main);
    EXPECT_EQ(answers->Texts, QStringList{"The projects.ini file could not be found."});
    EXPECT_EQ(list.Grid()->rowCount(), 0);
}

// The name starts as "MyNewProject"; the folder given does not exist, so each accept first asks
// whether to create it.
TEST_F(ProjectWindows, NewProjectAsksToCreateItsFolder) {
    home.Project("alpha");
    home.ProjectList({"alpha"});
    TNewProjectDialog dialog(*main, nullptr);
    EXPECT_EQ(dialog.NameField()->text(), "MyNewProject");
    dialog.FolderField()->setText(home.Path("fresh"));
    dialog.NameField()->setText("fresh");
    // Cancel first: the dialog stays open and nothing is made.
    answers->Buttons = {QMessageBox::Cancel};
    dialog.accept();
    EXPECT_FALSE(QFileInfo(home.Path("fresh")).isDir());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // With Ok the folder is made, the project is appended after alpha and becomes the active one.
    answers->Buttons = {QMessageBox::Ok};
    dialog.accept();
    // `value(0)` gives an empty string when nothing was asked, so a missing question fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(answers->Texts.value(0),
              "The folder " + home.Path("fresh") + " does not exist. Would you like to create it?");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Names(), (QStringList{"alpha", "fresh"}));
    EXPECT_EQ(main->Session().ActiveProject, "fresh");
}

TEST_F(ProjectWindows, EditingTheNameRenamesTheFolder) {
    TNewProjectDialog dialog(*main, nullptr);
    dialog.FolderField()->setText("/data/1log/MyNewProject");
    // A typed character follows the name into the folder's last part: "MyNewProject" plus "X"
    // gives ".../MyNewProjectX".
    QTest::keyClicks(dialog.NameField(), "X");
    EXPECT_EQ(dialog.FolderField()->text(), "/data/1log/MyNewProjectX");
}

}  // namespace

namespace {

// The texts of all items of a combo box, in their order.
QStringList Entries(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The file uses CRLF lines: `[Index]` names the sites in order, each site's section holds its
// number, and `[Defaults]` gives the entry count.
TEST_F(ProjectWindows, PhoneBookRowsKeepTheAddressSelectorInStep) {
    const QString book = home.Path("Phonebook.ini");
    QFile f(book);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[Index]\r\nNorth=#\r\nSouth=#\r\n[North]\r\nNumber=555-0101\r\n[South]\r\nNumber=R192.0.2.7:2300\r\n"
        "[Defaults]\r\n_Entries=2\r\n");
    f.close();
    main->AvailableComPortsList = {"COM1", "COM2"};
    auto* page = main->PhoneBookPage();
    page->LoadPhoneNumbers(book);
    EXPECT_EQ(page->Label(), "Phonebook");
    // Two loaded sites plus 100 empty rows.
    EXPECT_EQ(page->Table()->rowCount(), 2 + 100);
    // Serial ports come first, then one "Site | Number" entry per site.
    EXPECT_EQ(Entries(main->AddressBar()),
              (QStringList{"COM1", "COM2", "North | 555-0101", "South | R192.0.2.7:2300"}));
    // A new number for the second site replaces its entry.
    page->Table()->setCurrentCell(1, 1);
    page->Table()->item(1, 1)->setText("R192.0.2.9:2300");
    // Index 3 is the second site: two ports, then North, then South.
    EXPECT_EQ(Entries(main->AddressBar()).value(3), "South | R192.0.2.9:2300");
    // A site typed in the first empty row is appended; the spare rows stay 100.
    page->Table()->setCurrentCell(2, 0);
    page->Table()->item(2, 0)->setText("East");
    page->Table()->item(2, 1)->setText("555-0199");
    EXPECT_EQ(Entries(main->AddressBar()).value(4), "East | 555-0199");
    // The new site takes an empty row and another is added, so the spare rows stay at 100: 3 +
    // 100.
    EXPECT_EQ(page->Table()->rowCount(), 3 + 100);
    // Saved and loaded again: the three sites in order.
    page->SavePhoneNumbers(home.Path("Saved.ini"));
    page->LoadPhoneNumbers(home.Path("Saved.ini"));
    ASSERT_EQ(page->Rows().size(), 3u);
    EXPECT_EQ(page->Rows()[2].Site, "East");
    // The label follows the loaded file's base name: "Saved.ini" gives "Saved", as "Phonebook.ini"
    // gave "Phonebook".
    EXPECT_EQ(page->Label(), "Saved");
}

}  // namespace

namespace {

// A data file under TXT is packed, then unpacked as a new project whose copy of that file the test
// checks.
TEST_F(ProjectWindows, PackAndUnpackMakeANewProject) {
    const QString alpha = home.Project("alpha");
    QDir().mkpath(alpha + "/TXT");
    QFile data(alpha + "/TXT/x.prn");
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write("1 2 3\r\n");
    data.close();
    home.ProjectList({"alpha"});
    main->ChangeActiveProject("alpha", alpha);
    const QString package = home.Path("alpha.pack.ppf");
    // The answerer supplies the package's path where packing asks for a file name.
    answers->Files = {package};
    PackProjectInteractive(*main, "alpha", alpha);
    // Packed as a job: the window answers meanwhile, and says where the package went.
    ASSERT_TRUE(test::WaitFor([&] { return !main->Busy() && answers->Texts.size() == 2; }));
    // On failure the shown texts are printed to tell why no package was written.
    ASSERT_TRUE(QFileInfo::exists(package)) << answers->Texts.join("\n").toStdString();
    EXPECT_EQ(answers->Texts, (QStringList{"Pack Project", "The project alpha was packed into " + package + "."}));

    // Unpacking opens the project options (Tarvik brand): close them when they come.
    bool optionsShown = false;
    // `accept()` below does not return to the test while the options dialog is open, so a timer
    // polling every 20 ms rejects it once it is the active modal widget.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            d && d->objectName() == "ProjectOptionsDialog") {
            optionsShown = true;
            d->reject();
        }
    });
    poll.start(20);
    TUnpackProjectDialog dialog(*main, package);
    // The package "alpha.pack.ppf" gives "alpha", the text up to its first dot.
    EXPECT_EQ(dialog.NameField()->text(), "alpha");  // the name up to the first dot
    dialog.NameField()->setText("beta");
    dialog.FolderField()->setText(home.Path("beta"));
    // Cleared so only the unpack's own question is compared below.
    answers->Texts.clear();
    answers->Buttons = {QMessageBox::Ok};
    dialog.accept();
    EXPECT_EQ(answers->Texts,
              QStringList{"The directory " + home.Path("beta") + " does not exist would you like to create it?"});
    EXPECT_TRUE(optionsShown);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(home.Path("beta") + "/TXT/x.prn"));
    EXPECT_EQ(Names(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(main->Session().ActiveProject, "beta");
}

}  // namespace

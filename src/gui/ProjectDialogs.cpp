/*
 * Dialogs that manage the project list. The list window shows projects read from the projects ini
 * file and lets the user open, remove, pack, create or unpack them. TProjectNameFields is a shared
 * base giving a name field and a folder field with Browse, where typing a name rewrites the
 * folder's last part. The new-project and unpack dialogs build on it, and the load dialog runs one
 * unpack dialog per chosen package. Every success path ends in TMainWindow::ChangeActiveProject,
 * and all messages and questions go through the main window's Operator.
 */
#include "ProjectDialogs.h"

#include "GuiOperator.h"
#include "MainWindow.h"
#include "ProjectOptionsDialog.h"

#include "platform/Ini.h"
#include "platform/Paths.h"
#include "project/ProjectList.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik::gui {

using reporting::TMessageKind;

namespace {

// Scoped override cursor: it is restored when the object leaves scope, on every return path.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString NameUpToFirstDot(const QString& file) {
    return project::PackageNameUpToFirstDot(file);
}

}  // namespace

TProjectListWindow::TProjectListWindow(TMainWindow& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName("ProjectListWindow");
    setWindowTitle(tr("Projects"));
    resize(640, 360);
    grid_ = new QTableWidget(0, 2, this);
    grid_->setHorizontalHeaderLabels({tr("Project Name"), tr("Project Path")});
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setAccessibleName(tr("Projects"));
    auto* newProject = new QPushButton(tr("New Project"));
    auto* remove = new QPushButton(tr("Remove From List"));
    auto* unpack = new QPushButton(tr("Unpack Project"));
    auto* pack = new QPushButton(tr("Pack Project"));
    auto* open = new QPushButton(tr("&Open"));
    auto* cancel = new QPushButton(tr("&Cancel"));
    // Only Open may be default. The other buttons have auto-default turned off, so Enter opens the
    // selected row instead of pressing whichever button last had focus.
    open->setDefault(true);
    auto* buttons = new QHBoxLayout;
    for (auto* b : {newProject, remove, unpack, pack}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(buttons);
    connect(open, &QPushButton::clicked, this, &TProjectListWindow::OpenSelected);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, &TProjectListWindow::OpenSelected);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, &TProjectListWindow::RemoveSelected);
    connect(pack, &QPushButton::clicked, this, &TProjectListWindow::PackSelected);
    // The table is reloaded after the child dialog closes. A successful create has already
    // accepted this list window through its list_ pointer.
    connect(newProject, &QPushButton::clicked, this, [this] {
        TNewProjectDialog dialog(main_, this, this);
        dialog.exec();
        RefreshProjectEditForm();
    });
    connect(unpack, &QPushButton::clicked, this, [this] {
        ChooseAndUnpack(main_, this);
        RefreshProjectEditForm();
    });
    RefreshProjectEditForm();
}

// Rebuilds the table from the project list. If the ini file is missing, an error is shown and the
// current rows stay untouched.
void TProjectListWindow::RefreshProjectEditForm() {
    if (!QFileInfo::exists(project::ProjectsIniPath())) {
        main_.Operator().ShowMessage(TMessageKind::Error, "The projects.ini file could not be found.");
        return;
    }
    std::vector<project::TProjectEntry> projects;
    QString error;
    project::ReadProjectList(&projects, &error);
    // Dropping to zero rows first discards the old items before the new count is set.
    grid_->setRowCount(0);
    grid_->setRowCount(int(projects.size()));
    // Row 0 is selected unless a row's name matches the session's active project; if names repeat,
    // the last match wins.
    int selected = 0;
    for (int r = 0; r < int(projects.size()); ++r) {
        grid_->setItem(r, 0, new QTableWidgetItem(projects[size_t(r)].Name));
        grid_->setItem(r, 1, new QTableWidgetItem(projects[size_t(r)].Path));
        if (projects[size_t(r)].Name == main_.Session().ActiveProject) selected = r;
    }
    if (grid_->rowCount() > 0) grid_->selectRow(selected);
    grid_->resizeColumnToContents(0);
}

void TProjectListWindow::OpenSelected() {
    const int row = grid_->currentRow();
    // Nothing happens when no row is current or its name cell is empty. Otherwise the chosen
    // project becomes active and the list closes as accepted.
    if (row < 0 || !grid_->item(row, 0) || grid_->item(row, 0)->text().isEmpty()) return;
    main_.ChangeActiveProject(grid_->item(row, 0)->text(), grid_->item(row, 1)->text());
    accept();
}

void TProjectListWindow::RemoveSelected() {
    const int row = grid_->currentRow();
    if (row < 0) return;
    const QString name = grid_->item(row, 0)->text();
    // Removing the only row is refused, so the list never becomes empty through this window.
    if (grid_->rowCount() < 2) {
        main_.Operator().ShowMessage(TMessageKind::Information,
                                     "Tarvik needs at least one project to function properly.  Please create an "
                                     "additional project before removing " +
                                         name + " from the list.");
        return;
    }
    QString error;
    if (!project::RemoveProjectFromList(name, &error)) {
        main_.Operator().ShowMessage(TMessageKind::Error, error);
        return;
    }
    // After any successful removal the first listed project becomes active, whether or not the
    // removed one was active.
    std::vector<project::TProjectEntry> projects;
    if (project::ReadProjectList(&projects, &error) && !projects.empty())
        main_.ChangeActiveProject(projects.front().Name, projects.front().Path);
    RefreshProjectEditForm();
}

void TProjectListWindow::PackSelected() {
    const int row = grid_->currentRow();
    if (row >= 0) PackProjectInteractive(main_, grid_->item(row, 0)->text(), grid_->item(row, 1)->text());
}

// Returns false when the file chooser is cancelled. Otherwise it returns true only if the unpack
// dialog was accepted.
bool TProjectListWindow::ChooseAndUnpack(TMainWindow& main, QWidget* parent) {
    const auto file = main.Operator().ChooseOpenFile(tr("Unpack Project"), project::PackedProjectsFolder(),
                                                     "Packed Project Files (*.ppf)|*.ppf|All Files (*.*)|*.*");
    if (!file) return false;
    TUnpackProjectDialog dialog(main, *file, parent);
    return dialog.exec() == QDialog::Accepted;
}

TProjectNameFields::TProjectNameFields(const QString& caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(caption);
    name_ = new QLineEdit(this);
    folder_ = new QLineEdit(this);
    folder_->setMinimumWidth(360);
    name_->setAccessibleName(tr("Project Name:"));
    folder_->setAccessibleName(tr("Project Base Folder:"));
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(tr("Project Name:"), name_);
    form->addRow(tr("Project Base Folder:"), folderRow);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Editing the name renames the folder's last part.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& name) {
        const QString folder = QDir::cleanPath(folder_->text());
        const int slash = folder.lastIndexOf('/');
        folder_->setText((slash >= 0 ? folder.left(slash + 1) : QString()) + name);
    });
    connect(browse, &QPushButton::clicked, this, [this] { BrowseFolder(true); });
}

// The chooser starts in the typed folder if it exists as a directory, else in its parent path. An
// empty result (cancelled) leaves both fields unchanged.
void TProjectNameFields::BrowseFolder(bool setName) {
    const QFileInfo current(folder_->text());
    const QString start = current.isDir() ? current.absoluteFilePath() : current.absolutePath();
    const QString chosen = QFileDialog::getExistingDirectory(this, windowTitle(), start);
    if (chosen.isEmpty()) return;
    folder_->setText(chosen);
    // setText here does not fire textEdited, so the chosen folder is not rewritten from the new
    // name.
    if (setName) name_->setText(project::ExtractProjectDirName(chosen));
}

TNewProjectDialog::TNewProjectDialog(TMainWindow& main, TProjectListWindow* list, QWidget* parent)
    : TProjectNameFields(tr("Create a new project"), parent), main_(main), list_(list) {
    setObjectName("NewProjectDialog");
    name_->setText("MyNewProject");
    folder_->setText(project::ProjectsBaseFolder() + "/MyNewProject");
}

// Steps run in order: validate the name, confirm and create the folder (mkpath also makes missing
// parents), create the project, make it active, then close the list window and this dialog. Any
// failure returns early and leaves the dialog open for edits.
void TNewProjectDialog::accept() {
    const QString name = name_->text().trimmed();
    const QString folder = QDir::cleanPath(folder_->text().trimmed());
    QString error;
    if (!project::IsValidProjectName(name, &error)) {
        main_.Operator().ShowMessage(TMessageKind::Error, error);
        return;
    }
    if (!QFileInfo(folder).isDir()) {
        if (!main_.Operator().AskOkCancel(
                TMessageKind::Confirmation,
                "The folder " + folder + " does not exist. Would you like to " + "create it?"))
            return;
        if (!QDir().mkpath(folder)) {
            main_.Operator().ShowMessage(TMessageKind::Error, "There was an error trying to create " + folder);
            return;
        }
    }
    if (!project::CreateNewProject(name, folder, &error)) {
        main_.Operator().ShowMessage(TMessageKind::Error, error);
        return;
    }
    main_.ChangeActiveProject(name, folder);
    if (list_) list_->accept();
    QDialog::accept();
}

TUnpackProjectDialog::TUnpackProjectDialog(TMainWindow& main, const QString& packageFile, QWidget* parent)
    : TProjectNameFields(tr("Unpack Project"), parent), main_(main), package_(packageFile) {
    setObjectName("UnpackProjectDialog");
    const QString name = NameUpToFirstDot(packageFile);
    name_->setText(name);
    folder_->setText(project::ProjectsBaseFolder() + "/" + name);
    // Browse sets only the folder here.
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == tr("Browse...")) {
            b->disconnect();
            connect(b, &QPushButton::clicked, this, [this] { BrowseFolder(false); });
        }
}

void TUnpackProjectDialog::accept() {
    const QString name = name_->text().trimmed();
    const QString folder = QDir::cleanPath(folder_->text().trimmed());
    // Hidden first so questions and errors appear without it. Declining the folder creation shows
    // it again for edits, while a failed mkpath or unpack rejects it.
    hide();
    if (!QFileInfo(folder).isDir()) {
        if (!main_.Operator().AskOkCancel(TMessageKind::Confirmation,
                                          "The directory " + folder + " does not exist would you like to create it?")) {
            show();
            return;
        }
        if (!QDir().mkpath(folder)) {
            main_.Operator().ShowMessage(TMessageKind::Error, "There was an error trying to create " + folder);
            reject();
            return;
        }
    }
    QString error;
    bool ok;
    {
        // The wait cursor covers only the unpack call, so it is gone before any message box
        // appears.
        TWaitCursor wait;
        ok = project::UnpackProject(package_, name, folder, &error);
    }
    if (!ok) {
        main_.Operator().ShowMessage(TMessageKind::Error, error);
        reject();
        return;
    }
    main_.ChangeActiveProject(name, folder);
    if (main_.Brand() == TBrand::Tarvik) main_.OpenProjectOptions();
    const QString sample = platform::DataDir() + "/Samples/2.5VOLT.sen";
    const QString target = platform::FindIgnoringCase(folder, "SEN") + "/2.5VOLT.sen";
    // The sample is copied into the project's SEN folder, whose name is matched ignoring case,
    // only if the target is absent and the sample exists. An existing file is never overwritten.
    if (!QFileInfo::exists(target) && QFileInfo::exists(sample)) project::CopyFileTo(sample, target);
    QDialog::accept();
}

TLoadProjectFilesDialog::TLoadProjectFilesDialog(TMainWindow& main, const QString& folder, QWidget* parent)
    : QDialog(parent), main_(main), folder_(folder) {
    setObjectName("LoadProjectFilesDialog");
    setWindowTitle(tr("Load Projects"));
    list_ = new QListWidget(this);
    // Each package found becomes a checkable item, checked by default; the item text is the bare
    // file name, rejoined with folder_ on accept.
    for (const QString& file : project::FindProjectPackages(folder)) {
        auto* item = new QListWidgetItem(QFileInfo(file).fileName(), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    auto* text = new QLabel(tr("The following packed project files were found on your install media.  ") + "\n" +
                                tr("Please choose the ones that you would like to install"),
                            this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

// Runs one unpack dialog per checked package, one after another. Each dialog's result is ignored,
// so cancelling one moves on to the next, and this dialog is accepted at the end regardless.
void TLoadProjectFilesDialog::accept() {
    hide();
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->checkState() != Qt::Checked) continue;
        const QString file = QDir(folder_).filePath(list_->item(i)->text());
        TUnpackProjectDialog dialog(main_, file, this);
        // Overrides the defaults the unpack dialog's constructor set from the name up to the first
        // dot.
        const QString name = project::PackageNameUpToLastDot(file);
        dialog.NameField()->setText(name);
        dialog.FolderField()->setText(project::ProjectsBaseFolder() + "/" + name);
        dialog.exec();
    }
    QDialog::accept();
}

void PackProjectInteractive(TMainWindow& main, const QString& name, const QString& path) {
    main.PackProject(name, path);
}

}  // namespace tarvik::gui

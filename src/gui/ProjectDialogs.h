#pragma once
// The project list window, the create-project, unpack and load-project-files dialogs, and packing.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QTableWidget;

namespace tarvik::gui {

class TMainWindow;

// "Projects": the list of projects.ini with New, Remove, Unpack, Pack, Open and Cancel.
class TProjectListWindow final : public QDialog {
    Q_OBJECT
public:
    TProjectListWindow(TMainWindow& main, QWidget* parent = nullptr);

    // Rebuilds the grid from projects.ini.
    void RefreshProjectEditForm();
    QTableWidget* Grid() const { return grid_; }
    void OpenSelected();
    void RemoveSelected();
    void PackSelected();
    // The open dialog for a package, then the unpack dialog; true when a package was unpacked.
    static bool ChooseAndUnpack(TMainWindow& main, QWidget* parent);

private:
    TMainWindow& main_;
    QTableWidget* grid_;
};

// Name and folder fields shared by the create and unpack dialogs: editing the name renames the folder's
// last part.
class TProjectNameFields : public QDialog {
    Q_OBJECT
public:
    TProjectNameFields(const QString& caption, QWidget* parent);
    QLineEdit* NameField() const { return name_; }
    QLineEdit* FolderField() const { return folder_; }

protected:
    void BrowseFolder(bool setName);
    QLineEdit* name_;
    QLineEdit* folder_;
    QWidget* buttonsHost_;
};

// "Create a new project".
class TNewProjectDialog final : public TProjectNameFields {
    Q_OBJECT
public:
    TNewProjectDialog(TMainWindow& main, TProjectListWindow* list, QWidget* parent = nullptr);
    void accept() override;

private:
    TMainWindow& main_;
    TProjectListWindow* list_;
};

// "Unpack Project".
class TUnpackProjectDialog final : public TProjectNameFields {
    Q_OBJECT
public:
    TUnpackProjectDialog(TMainWindow& main, const QString& packageFile, QWidget* parent = nullptr);
    void accept() override;

private:
    TMainWindow& main_;
    QString package_;
};

// The packages found on install media, all checked; OK unpacks the checked ones in order.
class TLoadProjectFilesDialog final : public QDialog {
    Q_OBJECT
public:
    TLoadProjectFilesDialog(TMainWindow& main, const QString& folder, QWidget* parent = nullptr);
    QListWidget* List() const { return list_; }
    void accept() override;

private:
    TMainWindow& main_;
    QString folder_;
    QListWidget* list_;
};

// Asks for the package file and packs the project folder into it, as a job of the window (TMainWindow::PackProject).
void PackProjectInteractive(TMainWindow& main, const QString& name, const QString& path);

}  // namespace tarvik::gui

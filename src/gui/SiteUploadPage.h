#pragma once
// The site-file upload page (Ctrl+Shift+U): a site file of the active project copied into the drop folder the
// office collects site files from. The copy runs as a job of the window; the page shows what it did.

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik::gui {

class TSiteUploadPage final : public QWidget {
    Q_OBJECT
public:
    explicit TSiteUploadPage(QWidget* parent = nullptr);

    // The project's site files, newest first, into the selector (the one chosen stays when it is still there).
    void ShowProjectFiles(const QString& projectFolder);
    // The result of an upload, for the page and the status bar.
    void ShowResult(const QString& text);
    void SetBusy(bool busy);

    QComboBox* SiteFileBox() const { return file_; }
    QLineEdit* FolderEdit() const { return folder_; }
    QPushButton* UploadButton() const { return upload_; }
    QLabel* ResultLabel() const { return result_; }

    // Chooses a file or a folder (the operator's dialogs); empty: nothing chosen.
    std::function<QString()> ChooseSiteFile;
    std::function<QString(const QString& start)> ChooseFolder;

signals:
    void uploadRequested(const QString& siteFile, const QString& folder);

private:
    QComboBox* file_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* upload_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace tarvik::gui

/*
 * The site-file upload page. The combo box shows file names and keeps each full path as item data.
 * The folder field is loaded from QSettings and saved back on each Upload, and then
 * uploadRequested hands both paths to the window. ChooseSiteFile and ChooseFolder are set by the
 * owner; while they are unset, their buttons do nothing.
 */
#include "SiteUploadPage.h"

#include "workflows/SiteUpload.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace tarvik::gui {

TSiteUploadPage::TSiteUploadPage(QWidget* parent) : QWidget(parent) {
    setObjectName("SiteUploadPage");
    file_ = new QComboBox;
    file_->setObjectName("SiteUploadFileComboBox");
    file_->setAccessibleName(tr("Site file:"));
    file_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    file_->setMinimumContentsLength(30);
    auto* chooseFile = new QPushButton(tr("..."));
    chooseFile->setAccessibleName(tr("Choose a site file"));
    chooseFile->setToolTip(chooseFile->accessibleName());
    folder_ = new QLineEdit(QSettings().value("SiteUpload/Folder").toString());
    folder_->setObjectName("SiteUploadFolderEdit");
    folder_->setAccessibleName(tr("Upload folder:"));
    folder_->setToolTip(tr("A shared or synchronised folder the office collects site files from"));
    auto* chooseFolder = new QPushButton(tr("..."));
    chooseFolder->setAccessibleName(tr("Choose the upload folder"));
    chooseFolder->setToolTip(chooseFolder->accessibleName());
    upload_ = new QPushButton(tr("Upload"));
    upload_->setObjectName("SiteUploadButton");
    upload_->setAccessibleName(tr("Upload"));
    result_ = new QLabel("-");
    result_->setObjectName("SiteUploadResult");
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_->setAccessibleName(tr("Last upload"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(chooseFile);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(chooseFolder);
    auto* box = new QGroupBox(tr("Site file upload"));
    auto* form = new QFormLayout(box);
    form->addRow(tr("Site file:"), fileRow);
    form->addRow(tr("Upload folder:"), folderRow);
    form->addRow(QString(), upload_);
    form->addRow(tr("Last upload:"), result_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addStretch(1);

    connect(chooseFile, &QPushButton::clicked, this, [this] {
        const QString chosen = ChooseSiteFile ? ChooseSiteFile() : QString();
        if (chosen.isEmpty()) return;
        // Files are matched by full path, not by the shown name, so two files with the same name
        // from different folders stay apart. A new path goes to the top and is selected.
        int at = file_->findData(chosen);
        if (at < 0) {
            file_->insertItem(0, QFileInfo(chosen).fileName(), chosen);
            at = 0;
        }
        file_->setCurrentIndex(at);
    });
    connect(chooseFolder, &QPushButton::clicked, this, [this] {
        const QString chosen = ChooseFolder ? ChooseFolder(folder_->text()) : QString();
        // The folder is shown with native separators, and Upload converts it back to '/' before
        // saving and emitting it.
        if (!chosen.isEmpty()) folder_->setText(QDir::toNativeSeparators(chosen));
    });
    connect(upload_, &QPushButton::clicked, this, [this] {
        // The trimmed folder is saved even when it is empty. When the combo box is empty,
        // currentData gives an empty file path.
        const QString folder = QDir::fromNativeSeparators(folder_->text().trimmed());
        QSettings().setValue("SiteUpload/Folder", folder);
        emit uploadRequested(file_->currentData().toString(), folder);
    });
}

// The list is rebuilt from ProjectSiteFiles, and the previous path is reselected only when it is
// still listed. A file added with "..." that is not among the project's files is dropped here.
void TSiteUploadPage::ShowProjectFiles(const QString& projectFolder) {
    const QString chosen = file_->currentData().toString();
    file_->clear();
    for (const QString& f : workflows::ProjectSiteFiles(projectFolder)) file_->addItem(QFileInfo(f).fileName(), f);
    const int at = file_->findData(chosen);
    if (at >= 0) file_->setCurrentIndex(at);
}

void TSiteUploadPage::ShowResult(const QString& text) {
    result_->setText(text);
}

// Only the Upload button follows busy; the file and folder choices stay usable.
void TSiteUploadPage::SetBusy(bool busy) {
    upload_->setEnabled(!busy);
}

}  // namespace tarvik::gui

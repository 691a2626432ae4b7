/*
 * Lets the operator pick a firmware image and a programming tool, then asks for the update through
 * updateRequested(image, tool); the page writes nothing to the logger itself. The image selector
 * is an editable combo whose list is refilled from the firmware folder's .s19 files whenever it
 * gains focus or its browse button is pressed, keeping the typed text each time. The tool path is
 * stored in QSettings under "Firmware/Programmer", saved on each update request and read back at
 * construction. SetUpdating turns the inputs off while an update runs, and the tool's output
 * collects in a box that the Details toggle shows.
 */
#include "FirmwarePage.h"

#include "GuiOperator.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik::gui {

TFirmwarePage::TFirmwarePage(const QString& firmwareFolder, QWidget* parent) : QWidget(parent), folder_(firmwareFolder) {
    setObjectName("FirmwarePage");
    images_ = new QComboBox;
    images_->setObjectName("FirmwareNameComboBox");
    images_->setEditable(true);
    images_->setMinimumWidth(420);
    images_->setAccessibleName(tr("File:"));
    images_->setToolTip(tr("The firmware image (.s19) to write into the logger"));
    // Both the combo and its line edit are watched, since focus can land on either; eventFilter
    // refills the list on FocusIn.
    images_->installEventFilter(this);
    images_->lineEdit()->installEventFilter(this);
    choose_ = new QPushButton(tr("..."));
    choose_->setObjectName("ChooseFirmwareButton");
    choose_->setAccessibleName(tr("Choose a firmware"));
    choose_->setToolTip(tr("Choose a firmware"));
    programmer_ = new QLineEdit;
    programmer_->setObjectName("FirmwareProgrammerEdit");
    programmer_->setAccessibleName(tr("Programming tool:"));
    programmer_->setToolTip(tr("The program that writes the image through the logger's bootloader"));
    chooseProgrammer_ = new QPushButton(tr("..."));
    chooseProgrammer_->setAccessibleName(tr("Choose the programming tool"));
    chooseProgrammer_->setToolTip(tr("Choose the programming tool"));
    details_ = new QToolButton;
    details_->setObjectName("AdvancedFirmwareSpeedButton");
    details_->setText(tr("Details"));
    details_->setAccessibleName(tr("Details"));
    details_->setCheckable(true);
    output_ = new QPlainTextEdit;
    output_->setObjectName("FirmwareUpgradeOutputMemo");
    output_->setAccessibleName(tr("Programming tool output"));
    output_->setReadOnly(true);
    output_->setVisible(false);
    write_ = new QPushButton(tr("Update Firmware"));
    write_->setObjectName("WriteFirmwareBitBtn");
    write_->setAccessibleName(tr("Update Firmware"));

    // Narrow, like the browse buttons beside file fields elsewhere.
    for (auto* b : {choose_, chooseProgrammer_}) b->setMaximumWidth(b->fontMetrics().horizontalAdvance("...") + 24);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(images_, 1);
    fileRow->addWidget(choose_);
    auto* toolRow = new QHBoxLayout;
    toolRow->addWidget(programmer_, 1);
    toolRow->addWidget(chooseProgrammer_);
    auto* form = new QFormLayout;
    form->addRow(tr("File:"), fileRow);
    form->addRow(tr("Programming tool:"), toolRow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(details_);
    buttons->addStretch(1);
    buttons->addWidget(write_);
    auto* info = new QLabel(
        tr("The logger must be on a direct serial connection. Its configuration, notepad and sensors are read "
           "first and written back after the new firmware is in place; then the logger restarts."));
    info->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(output_, 1);
    layout->addStretch(0);

    // Holds the chooser both browse buttons call; the default opens a standard open-file dialog
    // over this page, and anything assigned after construction replaces it.
    ChooseFile = [this](const QString& title, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, title, folder, filter);
    };
    connect(details_, &QToolButton::toggled, output_, &QWidget::setVisible);
    connect(choose_, &QPushButton::clicked, this, [this] {
        RefillImages();
        // Starts the dialog in the firmware folder with the current image's file name, even when
        // the current text points to another folder.
        const QString start = QDir(folder_).filePath(QFileInfo(ImagePath()).fileName());
        const QString chosen = ChooseFile(tr("Choose a firmware"), start, QtFileFilter(" Firmware image (*.s19) | *.s19"));
        // An empty result means the dialog was cancelled, and the current text is kept.
        if (!chosen.isEmpty()) images_->setEditText(chosen);
    });
    connect(chooseProgrammer_, &QPushButton::clicked, this, [this] {
        const QString chosen = ChooseFile(tr("Choose the programming tool"), ProgrammerPath(), QString());
        if (!chosen.isEmpty()) programmer_->setText(chosen);
    });
    connect(write_, &QPushButton::clicked, this, [this] {
        // The path is stored before the signal, so it is remembered even if the update then fails.
        QSettings().setValue("Firmware/Programmer", ProgrammerPath());
        emit updateRequested(ImagePath(), ProgrammerPath());
    });
    programmer_->setText(QSettings().value("Firmware/Programmer").toString());
    RefillImages();
}

QStringList TFirmwarePage::FirmwareImages() const {
    QStringList paths;
    const QDir dir(folder_);
    // Both name cases are matched; where the file system ignores case one file can match both
    // patterns, and removeDuplicates drops the repeat. A missing folder gives an empty list.
    for (const QFileInfo& f : dir.entryInfoList({"*.s19", "*.S19"}, QDir::Files, QDir::Name))
        paths << f.absoluteFilePath();
    paths.removeDuplicates();
    return paths;
}

// The text is saved before clearing and put back after, and the blocker keeps listeners from
// seeing the empty text in between.
void TFirmwarePage::RefillImages() {
    const QString text = images_->currentText();
    const QSignalBlocker block(images_);
    images_->clear();
    images_->addItems(FirmwareImages());
    images_->setEditText(text);
}

QString TFirmwarePage::ImagePath() const {
    return images_->currentText().trimmed();
}

QString TFirmwarePage::ProgrammerPath() const {
    return programmer_->text().trimmed();
}

void TFirmwarePage::SetProgrammerPath(const QString& path) {
    programmer_->setText(path);
}

void TFirmwarePage::ClearOutput() {
    output_->clear();
}

void TFirmwarePage::AppendOutput(const QString& text) {
    // Trimming drops trailing newlines so appendPlainText adds no blank lines; empty text is
    // skipped.
    if (!text.isEmpty()) output_->appendPlainText(text.trimmed());
}

// Details and the output box are left enabled, so the tool's output can still be watched during
// the update.
void TFirmwarePage::SetUpdating(bool updating) {
    for (QWidget* w : {static_cast<QWidget*>(write_), static_cast<QWidget*>(images_), static_cast<QWidget*>(choose_),
                       static_cast<QWidget*>(programmer_), static_cast<QWidget*>(chooseProgrammer_)})
        w->setEnabled(!updating);
}

bool TFirmwarePage::eventFilter(QObject* watched, QEvent* e) {
    // Entering the selector lists what the firmware folder holds now.
    if ((watched == images_ || watched == images_->lineEdit()) && e->type() == QEvent::FocusIn) RefillImages();
    // The event is passed on rather than consumed, so the focus change itself still happens.
    return QWidget::eventFilter(watched, e);
}

}  // namespace tarvik::gui

/*
 * Shows a logger's notepad as editable text, sends it to and from the logger, and keeps local
 * copies as .pad files. It also stores and loads the sensor format through the logger's notepads.
 * Each logger step is handed to actions_.Run with a job name, a progress caption, a connection
 * mode, a job on TLinkParts and a completion callback; the completion callbacks here only emit
 * resultShown. Two flags, busy_ and sensorData_, decide which controls are enabled. Each change to
 * either flag is followed by ApplyRules, so the buttons never lag behind the state.
 */
#include "NotepadPage.h"

#include "GuiOperator.h"

#include "platform/TextFile.h"
#include "workflows/DownloadSite.h"
#include "workflows/NotepadWorkflows.h"
#include "workflows/ReadWithRetry.h"
#include "workflows/SiteFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace tarvik::gui {

using reporting::TMessageKind;

namespace {

// Marker line: ShowNotepad treats a notepad made of exactly this one line as sensor data rather
// than free text.
const char* const kSensorData = "[Sensor Data]";

// Sets the visible caption. The accessible and object names get the caption without its '&'
// shortcut marker, so "&Read From Logger" is also named "Read From Logger".
template <class B>
B* Captioned(B* b, const QString& caption) {
    b->setText(caption);
    b->setAccessibleName(QString(caption).remove('&'));
    b->setObjectName(QString(caption).remove('&'));
    return b;
}

}  // namespace

// Builds the controls, lays them out in a file row, a logger row and the editor, and wires the
// buttons. It ends with ApplyRules so the first enabled state matches busy_ and sensorData_ both
// false.
TNotepadPage::TNotepadPage(TLoggerActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("NotepadPage");
    new_ = Captioned(new QToolButton, tr("New notepad"));
    open_ = Captioned(new QToolButton, tr("Open notepad"));
    save_ = Captioned(new QToolButton, tr("Save notepad"));
    read_ = Captioned(new QPushButton, tr("&Read From Logger"));
    write_ = Captioned(new QPushButton, tr("&Write To Logger"));
    saveSensors_ = Captioned(new QPushButton, tr("Save sensors to logge&r"));
    loadSensors_ = Captioned(new QPushButton, tr("Load sensors from lo&gger"));
    read_->setToolTip(tr("Read the logger's notepad"));
    write_->setToolTip(tr("Write this text into the logger's notepad (16 lines of 32 characters)"));
    saveSensors_->setToolTip(tr("Store the current sensor format in the logger's notepads"));
    loadSensors_->setToolTip(tr("Take the sensor format stored in the logger as the current one"));

    memo_ = new QPlainTextEdit;
    memo_->setObjectName("NotepadMemo");
    memo_->setAccessibleName(tr("Notepad"));
    // A fixed-width font without wrapping shows each notepad line as one editor line, matching the
    // 32-character lines the placeholder and tooltip describe.
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setPlaceholderText(tr("16 lines of 32 characters are written to the logger"));

    auto* files = new QHBoxLayout;
    for (QToolButton* b : {new_, open_, save_}) files->addWidget(b);
    files->addStretch(1);
    auto* logger = new QHBoxLayout;
    for (QPushButton* b : {read_, write_}) logger->addWidget(b);
    logger->addSpacing(24);
    for (QPushButton* b : {saveSensors_, loadSensors_}) logger->addWidget(b);
    logger->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    layout->addLayout(logger);
    layout->addWidget(memo_, 1);

    connect(read_, &QPushButton::clicked, this, &TNotepadPage::ReadFromLogger);
    connect(write_, &QPushButton::clicked, this, &TNotepadPage::WriteToLogger);
    connect(saveSensors_, &QPushButton::clicked, this, &TNotepadPage::SaveSensorsToLogger);
    connect(loadSensors_, &QPushButton::clicked, this, &TNotepadPage::LoadSensorsFromLogger);
    connect(new_, &QToolButton::clicked, this, &TNotepadPage::NewNotepad);
    connect(open_, &QToolButton::clicked, this, &TNotepadPage::OpenNotepad);
    connect(save_, &QToolButton::clicked, this, &TNotepadPage::SaveNotepad);
    ApplyRules();
}

// The memo and Write are disabled while sensor data is shown, since that text is a marker and not
// something to edit or send back. Read and the two sensor buttons are disabled only while busy.
// New, Open and Save are never disabled here.
void TNotepadPage::ApplyRules() {
    memo_->setEnabled(!sensorData_);
    write_->setEnabled(!busy_ && !sensorData_);
    for (QPushButton* b : {read_, saveSensors_, loadSensors_}) b->setEnabled(!busy_);
}

void TNotepadPage::SetBusy(bool busy) {
    busy_ = busy;
    ApplyRules();
}

void TNotepadPage::ShowNotepad(const QStringList& lines) {
    // The comparison is exact: only a one-element list equal to the marker matches. {"[Sensor
    // Data]", ""} would count as ordinary text.
    sensorData_ = lines == QStringList{kSensorData};
    memo_->setPlainText(lines.join('\n'));
    ApplyRules();
}

QStringList TNotepadPage::Lines() const {
    // Splitting keeps empty parts. An empty memo gives one empty line, and text ending in a
    // newline gives a trailing empty line.
    return memo_->toPlainText().split('\n');
}

QString TNotepadPage::NoteFolder() const {
    // This is empty when no ProjectPath callable is set. Otherwise the NOTE folder is created, so
    // the file dialogs can start inside it.
    const QString folder = actions_.ProjectPath ? actions_.ProjectPath() + "/NOTE" : QString();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    return folder;
}

void TNotepadPage::ReadFromLogger() {
    if (!actions_.CanRun()) return;
    actions_.Run(
        "read notepad", "Reading notepad", TLoggerActions::ConnectAndDisconnect,
        [](TLinkParts& p) {
            auto ctx = p.Context();
            // The memo is not filled here. The notepad text reaches the page through ShowNotepad,
            // and this completion callback only reports success or failure.
            return workflows::UpdateNotepad(ctx, 0, 100);
        },
        [this](bool ok) { emit resultShown(ok ? tr("Notepad read") : tr("The notepad could not be read")); });
}

void TNotepadPage::WriteToLogger() {
    // The check on sensorData_ repeats the disabled Write button, because this method is public
    // and can be called directly.
    if (!actions_.CanRun() || sensorData_) return;
    // The text is copied on the GUI thread before the job starts. The job then works only on its
    // own copy, and edits made while it runs are not sent.
    const QStringList lines = Lines();
    actions_.Run(
        "write notepad", "Writing notepad", TLoggerActions::ConnectAndDisconnect,
        [lines](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::WriteNotepadToLogger(ctx, 0, 100, true, lines);
        },
        [this](bool ok) { emit resultShown(ok ? tr("Notepad written") : tr("The notepad was not written")); });
}

// The view is cleared and unlocked even without a Run callable. The job then empties the notepad
// data held in the current site download, so both agree. The job needs no connection, has no
// progress caption and has no completion callback.
void TNotepadPage::NewNotepad() {
    sensorData_ = false;
    memo_->clear();
    ApplyRules();
    if (!actions_.Run) return;
    // The site download's notepad file follows the view.
    actions_.Run(
        "new notepad", nullptr, TLoggerActions::NoConnection,
        [](TLinkParts& p) {
            // Requires a current site download to exist; the pointer is used without a check.
            p.State.CurrentSiteDownload->Files.Pad.Data.clear();
            return true;
        },
        {});
}

void TNotepadPage::OpenNotepad() {
    if (!actions_.Operator) return;
    const auto file = actions_.Operator->ChooseOpenFile(tr("Open notepad"), NoteFolder(),
                                                        "Notepad files (*.pad)|*.pad|All Files (*.*)|*.*");
    if (!file) return;
    QStringList lines;
    QString error;
    // When reading fails, the memo and the sensor-data flag stay as they were.
    if (!platform::ReadTextLines(*file, lines, &error)) {
        actions_.Operator->ShowMessage(TMessageKind::Error, error);
        return;
    }
    // A notepad opened from a file never counts as sensor data, even if its only line is the
    // marker, because the flag is cleared directly.
    sensorData_ = false;
    memo_->setPlainText(lines.join('\n'));
    ApplyRules();
    emit resultShown(tr("Opened %1").arg(QFileInfo(*file).fileName()));
}

void TNotepadPage::SaveNotepad() {
    if (!actions_.Operator) return;
    // Shared so the name job can write the proposed name and the later save callback can read it.
    // It starts as "NOTEPAD.pad" in case no job runs or the job does not set it.
    auto proposed = std::make_shared<QString>("NOTEPAD.pad");
    const QStringList lines = Lines();
    // The job's result is ignored, so the save dialog opens even when the name lookup fails. The
    // lines are the ones captured at click time.
    auto save = [this, proposed, lines](bool) {
        const auto file = actions_.Operator->ChooseSaveFile(tr("Save notepad"), NoteFolder(), *proposed,
                                                            "Notepad files (*.pad)|*.pad|All Files (*.*)|*.*");
        if (!file) return;
        QString error;
        if (!platform::WriteTextLines(*file, lines, &error)) {
            actions_.Operator->ShowMessage(TMessageKind::Error, error);
            return;
        }
        emit resultShown(tr("Saved %1").arg(QFileInfo(*file).fileName()));
    };
    // Without a Run callable, there is no logger state to ask, so the dialog opens at once with
    // the default name.
    if (!actions_.Run) {
        save(true);
        return;
    }
    // The proposed name comes from the logger last read, which the link thread keeps.
    actions_.Run(
        "notepad name", nullptr, TLoggerActions::NoConnection,
        [proposed](TLinkParts& p) {
            auto ctx = p.Context();
            const QString site = workflows::DefaultSiteFileName(
                ctx, p.State.CurrentSiteDownload->Logger.StatusLoggerHeader);
            *proposed = QFileInfo(site).completeBaseName() + "_NOTEPAD.pad";
            return true;
        },
        save);
}

void TNotepadPage::SaveSensorsToLogger() {
    // Refuses to start when CanRun says no job may run now. The same guard opens each logger
    // action on this page.
    if (!actions_.CanRun()) return;
    actions_.Run(
        "save sensors", "Writing sensors", TLoggerActions::ConnectAndDisconnect,
        [](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::WriteSensorsToNotepad(ctx, 0, 100, true);
        },
        [this](bool ok) {
            emit resultShown(ok ? tr("Sensors saved to the logger") : tr("The sensors were not saved"));
        });
}

void TNotepadPage::LoadSensorsFromLogger() {
    if (!actions_.CanRun()) return;
    actions_.Run(
        "load sensors", "Reading sensors", TLoggerActions::ConnectAndDisconnect,
        [](TLinkParts& p) {
            auto ctx = p.Context();
            // The header is value-initialised and filled by the read. If ReadWithRetry ends with
            // anything other than crOK, the job fails without touching the sensors.
            link::TLoggerHeader header{};
            if (workflows::ReadWithRetry(ctx, "The data logger notepad could not be loaded.",
                                         [&] { return ctx.Link.QKReadLoggerHeader(header); }) != link::crOK)
                return false;
            // Sensors are updated from the header that was just read, within the same connection.
            return workflows::UpdateSensorsFromLogger(ctx, 0, 100, header, true);
        },
        [this](bool ok) {
            emit resultShown(ok ? tr("Sensors loaded from the logger") : tr("No sensors were loaded"));
        });
}

// Clears the sensor information kept in the logger's notepads through the same
// connect-run-disconnect pattern as the other sensor jobs.
void TNotepadPage::ClearSensorsInLogger() {
    if (!actions_.CanRun()) return;
    actions_.Run(
        "clear sensors", "Clearing seonsors", TLoggerActions::ConnectAndDisconnect,
        [](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::ClearSensorsInNotepad(ctx, 0, 100, true);
        },
        [this](bool ok) {
            emit resultShown(ok ? tr("Sensor information cleared") : tr("The sensor information was not cleared"));
        });
}

}  // namespace tarvik::gui

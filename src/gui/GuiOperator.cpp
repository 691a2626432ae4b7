/*
 * Lets any thread put a question, message, file choice or value prompt to the person and get the
 * answer back. Each public call wraps its dialog in a lambda, and OnWindowThread either runs that
 * lambda at once or queues it to the window's thread and polls a shared promise. Box, FileDialog
 * and the value prompt store the running dialog in open_ and emit dialogOpened before exec, so
 * Abort or a cancelled wait can close it. The aborted_ and unattended_ flags make every ask return
 * its safe default without a dialog.
 */
#include "GuiOperator.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QSettings>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

namespace tarvik::gui {

using reporting::TMessageKind;

// Turns "name|patterns" pairs into Qt's ";;"-joined filter. A string without '|' passes unchanged,
// and an unpaired last part is dropped because the loop needs i+1. Example: "Data|*.dat;*.txt"
// becomes "Data (*.dat *.txt)". A name that already contains '(' is used as it is.
QString QtFileFilter(const QString& filter) {
    if (!filter.contains('|')) return filter;
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        const QString patterns = parts[i + 1].trimmed().replace(';', ' ');
        out << (name.contains('(') ? name : name + " (" + patterns + ")");
    }
    return out.join(";;");
}

TGuiOperator::TGuiOperator(QObject* parent) : QObject(parent) {}

template <class T>
T TGuiOperator::OnWindowThread(std::function<T()> ask, T safeDefault) {
    // This check comes before any queuing, so an aborted or unattended operator never opens a
    // dialog.
    if (aborted_.load() || unattended_.load()) return safeDefault;
    // On the window's own thread the dialog runs inline, because waiting here would block the
    // event loop that has to run the queued lambda.
    if (QThread::currentThread() == thread()) return ask();
    // The promise is shared so the queued lambda still owns it after this call has given up and
    // returned the safe default.
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    QMetaObject::invokeMethod(
        this, [promise, ask] { promise->set_value(ask()); }, Qt::QueuedConnection);
    using namespace std::chrono_literals;
    // Polling every 50 ms lets an abort or a job cancel end the wait while the dialog is still
    // open.
    while (answer.wait_for(50ms) != std::future_status::ready) {
        if (aborted_.load() || (Cancelled && Cancelled())) {
            // The dialog goes away with its question; its late answer is dropped.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (open_) open_->close();
                },
                Qt::QueuedConnection);
            return safeDefault;
        }
    }
    return answer.get();
}

void TGuiOperator::Abort() {
    // The flag makes every later ask, and any caller still polling, return its safe default;
    // closing open_ ends a dialog already in exec.
    aborted_ = true;
    if (open_) open_->close();
}

// Maps the kind to an icon (Information unless Error, Warning or Confirmation) and returns the
// clicked standard button, or NoButton when aborted before exec.
int TGuiOperator::Box(TMessageKind kind, const QString& text, int buttons) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case TMessageKind::Error:
            icon = QMessageBox::Critical;
            break;
        case TMessageKind::Warning:
            icon = QMessageBox::Warning;
            break;
        case TMessageKind::Confirmation:
            icon = QMessageBox::Question;
            break;
        case TMessageKind::Information:
            break;
    }
    QMessageBox box(icon, Title, text, QMessageBox::StandardButtons(buttons), Parent);
    box.setAccessibleName(text);
    // open_ points at a stack object and is cleared right after exec, so it never outlives the
    // box.
    open_ = &box;
    emit dialogOpened(&box);
    // An abort that arrives after the lambda was queued but before this point skips exec.
    const int r = aborted_.load() ? QMessageBox::NoButton : box.exec();
    open_ = nullptr;
    return r;
}

void TGuiOperator::ShowMessage(TMessageKind kind, const QString& text) {
    // Errors and warnings are counted in unattended mode too, so ErrorsShown stays right on the
    // command line.
    if (kind == TMessageKind::Error || kind == TMessageKind::Warning) errorsShown_++;
    if (unattended_.load()) {
        // CRLF becomes a space so each message stays on one stderr line.
        std::fprintf(stderr, "%s: %s\n", qPrintable(Title), qPrintable(QString(text).replace("\r\n", " ")));
        std::fflush(stderr);
        return;
    }
    OnWindowThread<bool>(
        [=, this] {
            Box(kind, text, QMessageBox::Ok);
            return true;
        },
        true);
}

// True only for Yes; No, closing the box, abort, cancel or unattended all give false.
bool TGuiOperator::AskYesNo(TMessageKind kind, const QString& text) {
    return OnWindowThread<bool>(
        [=, this] { return Box(kind, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes; }, false);
}

// True only for Ok; any other ending gives false, as in AskYesNo.
bool TGuiOperator::AskOkCancel(TMessageKind kind, const QString& text) {
    return OnWindowThread<bool>(
        [=, this] { return Box(kind, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok; }, false);
}

std::optional<QString> TGuiOperator::FileDialog(bool save, const QString& title, const QString& startFolder,
                                                const QString& proposedName, const QString& filter) {
    // The last folder is remembered per dialog title under "Folders/<title>". An empty
    // startFolder, or one that is not a folder, falls back to that saved value.
    QSettings settings;
    const QString key = "Folders/" + title;
    QString folder = startFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = settings.value(key).toString();
    QFileDialog dialog(Parent, title, folder, QtFileFilter(filter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!proposedName.isEmpty()) dialog.selectFile(proposedName);
    open_ = &dialog;
    emit dialogOpened(&dialog);
    const bool accepted = !aborted_.load() && dialog.exec() == QDialog::Accepted;
    open_ = nullptr;
    // Cancel, abort or an empty selection gives nullopt and leaves the saved folder as it was.
    if (!accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().first();
    // The chosen file's folder is stored, so the next dialog with the same title starts there.
    settings.setValue(key, QFileInfo(chosen).absolutePath());
    return chosen;
}

std::optional<QString> TGuiOperator::ChooseOpenFile(const QString& title, const QString& startFolder,
                                                    const QString& filter) {
    return OnWindowThread<std::optional<QString>>(
        [=, this] { return FileDialog(false, title, startFolder, {}, filter); }, std::nullopt);
}

std::optional<QString> TGuiOperator::ChooseSaveFile(const QString& title, const QString& startFolder,
                                                    const QString& proposedName, const QString& filter) {
    return OnWindowThread<std::optional<QString>>(
        [=, this] { return FileDialog(true, title, startFolder, proposedName, filter); }, std::nullopt);
}

std::optional<QString> TGuiOperator::EnterValue(const QString& prompt, const QString& initial) {
    return OnWindowThread<std::optional<QString>>(
        [=, this]() -> std::optional<QString> {
            QInputDialog dialog(Parent);
            dialog.setWindowTitle(Title);
            dialog.setLabelText(prompt);
            dialog.setTextValue(initial);
            open_ = &dialog;
            emit dialogOpened(&dialog);
            // Cancel or abort gives nullopt; OK returns the text, which may be empty.
            const bool accepted = !aborted_.load() && dialog.exec() == QDialog::Accepted;
            open_ = nullptr;
            if (!accepted) return std::nullopt;
            return dialog.textValue();
        },
        std::nullopt);
}

void TGuiOperator::SetProgressVisible(bool visible) {
    // Unlike the asks, this never waits and ignores the abort and unattended flags. From another
    // thread the call is queued and returns at once, and nothing happens while ShowProgress is
    // unset.
    if (QThread::currentThread() == thread()) {
        if (ShowProgress) ShowProgress(visible);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, visible] {
            if (ShowProgress) ShowProgress(visible);
        },
        Qt::QueuedConnection);
}

}  // namespace tarvik::gui

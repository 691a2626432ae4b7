#pragma once
// What the window tests share: a private home and configuration folder, and a person who answers the
// dialogs the program opens (recording their texts).

#include "GuiOperator.h"
#include "support/TestPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <QDeadlineTimer>

#include <deque>
#include <functional>

namespace tarvik::test {

// Processes events until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// HOME, the documents folder and the configuration folder inside a temporary folder.
struct TTempHome {
    QTemporaryDir dir;
    TTempHome() {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toUtf8());
        qputenv("TARVIK_CONFIG_DIR", (dir.path() + "/config").toUtf8());
        QDir().mkpath(dir.path() + "/config");
        QDir().mkpath(dir.path() + "/Documents");
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Config(const QString& name) const { return dir.path() + "/config/" + name; }
    // A project folder with its (empty) settings file.
    QString Project(const QString& name) const {
        const QString folder = Path(name);
        QDir().mkpath(folder);
        QFile f(folder + "/" + name + ".ini");
        f.open(QIODevice::WriteOnly);
        return folder;
    }
    // projects.ini with these projects, the first active.
    void ProjectList(const QStringList& names) const {
        QFile f(Config("projects.ini"));
        f.open(QIODevice::WriteOnly);
        QByteArray text = "[Current Active Project]\r\nName=" + names.first().toUtf8() +
                          "\r\nPath=" + Path(names.first()).toUtf8() + "\r\n";
        for (const QString& n : names)
            text += "[" + n.toUtf8() + "]\r\nName=" + n.toUtf8() + "\r\nPath=" + Path(n).toUtf8() + "\r\n";
        f.write(text);
    }
};

// Answers every dialog the operator opens: message boxes with the next scripted button (default: the
// box's escape button, the safe answer), other dialogs rejected. Records the texts in order.
class TAnswerer : public QObject {
public:
    explicit TAnswerer(gui::TGuiOperator& op) {
        connect(&op, &gui::TGuiOperator::dialogOpened, this,
                [this](QWidget* dialog) { QTimer::singleShot(0, dialog, [this, dialog] { Answer(dialog); }); });
    }
    QStringList Texts;
    std::deque<QMessageBox::StandardButton> Buttons;
    std::deque<QString> Files;  // the next file dialogs choose these; none left: cancelled
    std::deque<QString> Values;  // the next value prompts are answered with these; none left: cancelled

private:
    void Answer(QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            Texts << box->text();
            QAbstractButton* button = nullptr;
            if (!Buttons.empty()) {
                button = box->button(Buttons.front());
                Buttons.pop_front();
            }
            // The safe answer: No, else Cancel, else the only button.
            if (!button) button = box->button(QMessageBox::No);
            if (!button) button = box->button(QMessageBox::Cancel);
            if (!button) button = box->buttons().value(0);
            if (button) button->click();
            return;
        }
        if (auto* f = qobject_cast<QFileDialog*>(dialog); f && !Files.empty()) {
            Texts << f->windowTitle();
            f->selectFile(Files.front());
            Files.pop_front();
            static_cast<QDialog*>(f)->accept();
            return;
        }
        if (auto* input = qobject_cast<QInputDialog*>(dialog); input && !Values.empty()) {
            Texts << input->labelText();
            input->setTextValue(Values.front());
            Values.pop_front();
            input->accept();
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
    }
};

// Saves what `w` shows to the screenshot folder under `name`; false when it could not be written.
inline bool SaveScreenshot(QWidget* w, const QString& name) {
    const QString dir = ScreenshotDir();
    QDir().mkpath(dir);
    return w->grab().save(dir + "/" + name);
}

}  // namespace tarvik::test

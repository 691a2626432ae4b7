#pragma once
// The window's operator: every question, message, file choice and value prompt of a workflow opens a dialog
// on the window's thread. A workflow on the link thread waits on a promise that wakes on the answer, on a
// cancel of the running job, or when the window closes (then with the safe default).

#include "reporting/Operator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>

namespace tarvik::gui {

// "Packed Project Files (*.ppf)|*.ppf|All Files (*.*)|*.*" -> "Packed Project Files (*.ppf);;All Files (*.*)".
QString QtFileFilter(const QString& filter);

class TGuiOperator final : public QObject, public reporting::TOperator {
    Q_OBJECT
public:
    explicit TGuiOperator(QObject* parent = nullptr);

    // The window the dialogs belong to and their caption (the application title).
    QPointer<QWidget> Parent;
    QString Title = "Tarvik 4";
    // Shows or hides the progress window (window thread).
    std::function<void(bool)> ShowProgress;
    // True when the job that asks has been cancelled (checked while a worker waits).
    std::function<bool()> Cancelled;

    // Every waiting and later question gets the safe default; open dialogs close.
    void Abort();
    // Nobody is at the window (the command line's image export): messages go to standard error, questions
    // get the safe default, no dialog opens.
    void SetUnattended(bool on) { unattended_ = on; }
    bool Unattended() const { return unattended_.load(); }
    bool Aborted() const { return aborted_.load(); }
    // Error and warning messages shown so far: an action that failed with none has not been reported yet.
    int ErrorsShown() const { return errorsShown_.load(); }

    void ShowMessage(reporting::TMessageKind kind, const QString& text) override;
    bool AskYesNo(reporting::TMessageKind kind, const QString& text) override;
    bool AskOkCancel(reporting::TMessageKind kind, const QString& text) override;
    std::optional<QString> ChooseOpenFile(const QString& title, const QString& startFolder,
                                          const QString& filter) override;
    std::optional<QString> ChooseSaveFile(const QString& title, const QString& startFolder, const QString& proposedName,
                                          const QString& filter) override;
    std::optional<QString> EnterValue(const QString& prompt, const QString& initial) override;
    void SetProgressVisible(bool visible) override;

signals:
    // Emitted (window thread) whenever a dialog opens; tests answer through it.
    void dialogOpened(QWidget* dialog);

private:
    template <class T>
    T OnWindowThread(std::function<T()> ask, T safeDefault);
    int Box(reporting::TMessageKind kind, const QString& text, int buttons);
    std::optional<QString> FileDialog(bool save, const QString& title, const QString& startFolder,
                                      const QString& proposedName, const QString& filter);

    std::atomic<bool> aborted_{false};
    std::atomic<bool> unattended_{false};
    std::atomic<int> errorsShown_{0};
    QPointer<QWidget> open_;
};

}  // namespace tarvik::gui

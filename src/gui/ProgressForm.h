#pragma once
// The progress window: the running action's description and details, the bar, and Cancel while the action
// can be cancelled. Stays on top of the main window and leaves it usable.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarvik::gui {

class TQKProgressForm final : public QDialog {
    Q_OBJECT
public:
    explicit TQKProgressForm(QWidget* parent = nullptr);

    void ShowState(const QString& caption, int position, bool cancellable);
    QProgressBar* QKProgressBar() const { return bar_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QString CaptionText() const;

signals:
    void cancelRequested();

protected:
    void reject() override;  // Escape and the close box cancel like the button

private:
    QLabel* caption_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// The memory download's own window: "Transfering N of M".
class TDownloadProgressForm final : public QDialog {
    Q_OBJECT
public:
    explicit TDownloadProgressForm(QWidget* parent = nullptr);
    void Start(int size);
    void Advance(int size, int bytes);
    QString LabelText() const;

private:
    QLabel* label_;
    QProgressBar* bar_;
};

}  // namespace tarvik::gui

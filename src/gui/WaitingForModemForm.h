#pragma once
// "Waiting for modem": shown while a modem hangs up. Cancel closes it; the hang-up ends on the link thread on
// its own and the window stays usable meanwhile.

#include <QDialog>

class QLabel;
class QPushButton;

namespace tarvik::gui {

class TWaitingForModemForm final : public QDialog {
    Q_OBJECT
public:
    explicit TWaitingForModemForm(QWidget* parent = nullptr);
    QLabel* MessageLabel() const { return message_; }
    QPushButton* CancelBtn() const { return cancel_; }

signals:
    void cancelRequested();

protected:
    void reject() override;

private:
    QLabel* message_;
    QPushButton* cancel_;
};

}  // namespace tarvik::gui

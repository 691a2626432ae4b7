/*
 * Builds the non-modal "Waiting for modem" dialog: a message, a progress bar with no position, and
 * a Cancel button. Every cancel goes through reject, which emits cancelRequested before the dialog
 * closes.
 */
#include "WaitingForModemForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik::gui {

TWaitingForModemForm::TWaitingForModemForm(QWidget* parent) : QDialog(parent) {
    setObjectName("WaitingForModemForm");
    setWindowTitle(tr("Waiting for modem"));
    setModal(false);
    message_ = new QLabel(tr("Please wait while the modem hangs up"));
    message_->setAccessibleName(message_->text());
    auto* busy = new QProgressBar;
    // A range of 0 to 0 makes Qt show a moving busy indicator instead of a position.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setAccessibleName(tr("Waiting"));
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setAccessibleName(cancel_->text());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addWidget(busy);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, &TWaitingForModemForm::reject);
    setMinimumWidth(320);
}

// Both the Cancel button and Escape arrive here, so listeners hear of the cancel either way.
void TWaitingForModemForm::reject() {
    emit cancelRequested();
    QDialog::reject();
}

}  // namespace tarvik::gui

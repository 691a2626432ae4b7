/*
 * Builds two small progress dialogs. TQKProgressForm is a non-modal tool window kept above its
 * parent, holding a wrapped caption, a 0–100 bar and a Cancel button. ShowState sets all three at
 * once and widens the window to fit the caption. Both the button and reject() only emit
 * cancelRequested and leave the window open. TDownloadProgressForm shows a byte count beside a bar
 * whose range is reset from the total size on Start and on every Advance.
 */
#include "ProgressForm.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik::gui {

TQKProgressForm::TQKProgressForm(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("TQKProgressForm");
    setWindowTitle(tr("Progress"));
    // Non-modal, so the main window keeps taking input while a job reports progress here.
    setModal(false);
    caption_ = new QLabel(this);
    caption_->setObjectName("ProgressCaption");
    caption_->setMinimumWidth(360);
    caption_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("QKProgressBar");
    bar_->setRange(0, 100);
    bar_->setAccessibleName(tr("Progress"));
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName("CancelBtn");
    cancel_->setAccessibleName(tr("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    // The click only forwards the signal; the dialog stays open until whoever handles
    // cancelRequested hides it.
    connect(cancel_, &QPushButton::clicked, this, &TQKProgressForm::cancelRequested);
}

void TQKProgressForm::ShowState(const QString& caption, int position, bool cancellable) {
    caption_->setText(caption);
    setWindowTitle(caption.isEmpty() ? tr("Progress") : caption);
    // Wide enough for the caption on one line and for the title beside the title bar's buttons; a very long
    // caption wraps instead of making the window wider than a small screen.
    const QFontMetrics metrics(font());
    // The title equals the caption unless the caption is empty. Example: a caption 300 px wide
    // needs 348 for itself and 460 as a title, so 460 wins; the clamp then keeps any result
    // between 380 and 900.
    const int needed = std::max(metrics.horizontalAdvance(caption) + 48, metrics.horizontalAdvance(windowTitle()) + 160);
    setMinimumWidth(std::clamp(needed, 380, 900));
    // Out-of-range positions are pinned, so 120 shows a full bar and -5 an empty one.
    bar_->setValue(std::clamp(position, 0, 100));
    cancel_->setVisible(cancellable);
}

QString TQKProgressForm::CaptionText() const {
    return caption_->text();
}

// Escape and the close box never close the window; they act as Cancel only while the button is
// shown, and are ignored otherwise.
void TQKProgressForm::reject() {
    if (cancel_->isVisible()) emit cancelRequested();
}

TDownloadProgressForm::TDownloadProgressForm(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName("DownloadProgressForm");
    setWindowTitle(tr("Downloading"));
    label_ = new QLabel(this);
    label_->setMinimumWidth(300);
    bar_ = new QProgressBar(this);
    bar_->setAccessibleName(tr("Download progress"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(bar_);
}

void TDownloadProgressForm::Start(int size) {
    // A size of 0 would make the range 0..0, which QProgressBar draws as a busy indicator; the
    // floor of 1 keeps a normal empty bar.
    bar_->setRange(0, std::max(1, size));
    bar_->setValue(0);
    label_->clear();
}

void TDownloadProgressForm::Advance(int size, int bytes) {
    bar_->setRange(0, std::max(1, size));
    // The bar value is clamped to the range, but the label shows the raw numbers; Advance(0, 0)
    // gives range 0..1, value 0 and "Transfering 0 of 0".
    bar_->setValue(std::clamp(bytes, 0, std::max(1, size)));
    label_->setText(tr("Transfering %1 of %2").arg(bytes).arg(size));
}

QString TDownloadProgressForm::LabelText() const {
    return label_->text();
}

}  // namespace tarvik::gui

/*
 * Builds a page with read, write and clear buttons, two block-size fields, and two fixed-width
 * text panes (the notepad and its log) shown as tabs. Each button runs one job through
 * TLoggerActions, which connects and disconnects around it. Inputs are taken from the widgets
 * before the job starts. Results reach the panes only in the completion callback, which also
 * reports the outcome through resultShown.
 */
#include "AdminNotepadPage.h"

#include "workflows/AdminNotepad.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace tarvik::gui {

namespace {

// The accessible and object names drop the '&' mnemonic marker: "&Read From Logger" becomes "Read
// From Logger".
QPushButton* Button(const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setAccessibleName(QString(caption).remove('&'));
    b->setObjectName(QString(caption).remove('&'));
    return b;
}

QSpinBox* BlockSize(const QString& caption) {
    auto* s = new QSpinBox;
    // One block and its reply must fit the logger's 255-byte exchange.
    s->setRange(1, 252);
    s->setValue(workflows::kDefaultAdminNotepadBlockSize);
    s->setAccessibleName(caption);
    return s;
}

QPlainTextEdit* Memo(const QString& name) {
    auto* m = new QPlainTextEdit;
    m->setObjectName(name);
    m->setAccessibleName(name);
    m->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return m;
}

// An empty pane gives an empty list; splitting an empty string would instead give one empty line.
QStringList LinesOf(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split('\n');
}

// Bytes are read as Latin-1 and one trailing newline is dropped, so "a\nb\n" shows as two lines
// rather than two lines and a blank one.
QString Shown(const QByteArray& stored) {
    QString text = QString::fromLatin1(stored);
    if (text.endsWith('\n')) text.chop(1);
    return text;
}

}  // namespace

TAdminNotepadPage::TAdminNotepadPage(TLoggerActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("AdminNotepadPage");
    read_ = Button(tr("&Read From Logger"));
    write_ = Button(tr("&Write To Logger"));
    clear_ = Button(tr("&Clear admin notepad"));
    readBlock_ = BlockSize(tr("Read block size:"));
    writeBlock_ = BlockSize(tr("Write block size:"));
    text_ = Memo(tr("Admin notepad"));
    log_ = Memo(tr("Log"));
    tabs_ = new QTabWidget;
    tabs_->addTab(text_, tr("Admin notepad"));
    tabs_->addTab(log_, tr("Log"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {read_, write_, clear_}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* sizes = new QFormLayout;
    sizes->addRow(tr("Read block size:"), readBlock_);
    sizes->addRow(tr("Write block size:"), writeBlock_);
    buttons->addLayout(sizes);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(tabs_, 1);

    connect(read_, &QPushButton::clicked, this, &TAdminNotepadPage::ReadFromLogger);
    connect(write_, &QPushButton::clicked, this, &TAdminNotepadPage::WriteToLogger);
    connect(clear_, &QPushButton::clicked, this, &TAdminNotepadPage::ClearAdminNotepad);
}

// Only the three buttons change; the block sizes and text panes stay editable while a job runs.
void TAdminNotepadPage::SetBusy(bool busy) {
    for (QPushButton* b : {read_, write_, clear_}) b->setEnabled(!busy);
}

void TAdminNotepadPage::ReadFromLogger() {
    if (!actions_.CanRun()) return;
    // The block size is taken when the button is pressed, not when the job runs.
    const int block = readBlock_->value();
    struct TRead {
        QByteArray text, log;
    };
    // Filled by the job and read by the completion callback; the panes change only when the read
    // succeeded.
    auto read = std::make_shared<TRead>();
    actions_.Run(
        "read admin notepad", "Reading notepad", TLoggerActions::ConnectAndDisconnect,
        [block, read](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::ReadAdminNotepadFromLogger(ctx, block, read->text, read->log);
        },
        [this, read](bool ok) {
            if (ok) {
                text_->setPlainText(Shown(read->text));
                log_->setPlainText(Shown(read->log));
            }
            emit resultShown(ok ? tr("Admin notepad read") : tr("The admin notepad could not be read"));
        });
}

void TAdminNotepadPage::WriteToLogger() {
    if (!actions_.CanRun()) return;
    const int block = writeBlock_->value();
    // The block size and lines are copied now, so edits made during the job do not reach the
    // logger.
    const QStringList text = LinesOf(text_), log = LinesOf(log_);
    actions_.Run(
        "write admin notepad", "Writing admin notepad", TLoggerActions::ConnectAndDisconnect,
        [block, text, log](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::WriteAdminNotepadToLogger(ctx, block, text, log, true);
        },
        [this](bool ok) {
            emit resultShown(ok ? tr("Admin notepad written") : tr("The admin notepad was not written"));
        });
}

void TAdminNotepadPage::ClearAdminNotepad() {
    if (!actions_.CanRun()) return;
    actions_.Run(
        "clear admin notepad", "Writing admin notepad", TLoggerActions::ConnectAndDisconnect,
        [](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::ClearAdminNotepadInLogger(ctx, true);
        },
        [this](bool ok) {
            // The panes are emptied only after the clear succeeded.
            if (ok) {
                text_->clear();
                log_->clear();
            }
            emit resultShown(ok ? tr("Admin notepad cleared") : tr("The admin notepad was not cleared"));
        });
}

}  // namespace tarvik::gui

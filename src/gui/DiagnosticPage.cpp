/*
 * Builds the diagnostic page: a port search group with two search buttons and a result label, and
 * a header capture group with three capture buttons, a read-flash flag with its send button, and a
 * list of captured lines. The buttons do no work themselves; each only emits a signal, carrying
 * which header to capture or the checkbox state. Results come back through ShowSearchResult and
 * ShowCapture, and SetBusy disables the buttons while a request is running.
 */
#include "DiagnosticPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik::gui {

TDiagnosticPage::TDiagnosticPage(QWidget* parent) : QWidget(parent) {
    setObjectName("DiagnosticPage");
    find_ = new QPushButton(tr("Find Logger"));
    find_->setToolTip(tr("Looks for a logger on the serial ports of this computer"));
    checkAll_ = new QPushButton(tr("Check for Logger on all possible ports"));
    checkAll_->setToolTip(tr("Tries every serial port name, COM1 to COM256"));
    searchResult_ = new QLabel;
    searchResult_->setObjectName("SearchResultLabel");
    searchResult_->setAccessibleName(tr("Search result"));
    header_ = new QPushButton(tr("Get Header"));
    header_->setToolTip(tr("Reads the first header record and saves it, one byte a line"));
    secondary_ = new QPushButton(tr("Get Secondary Header"));
    secondary_->setToolTip(tr("Reads the second header record (nothing is saved)"));
    full_ = new QPushButton(tr("Get Full Header"));
    full_->setToolTip(tr("Asks for the whole header until a complete record with good parity arrives"));
    readFlash_ = new QCheckBox(tr("Read header from flash"));
    setReadFlash_ = new QPushButton(tr("Set Read Flash Header"));
    setReadFlash_->setToolTip(tr("Sends the read-flash-header flag to the logger"));
    // Accessible names are copied from the button texts once, here; a later text change is not
    // followed.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{find_, checkAll_, header_, secondary_, full_,
                                                                      readFlash_, setReadFlash_})
        b->setAccessibleName(b->text());
    captureTitle_ = new QLabel;
    capture_ = new QListWidget;
    capture_->setAccessibleName(tr("Captured header"));
    // A fixed-width font makes the captured lines line up column by column.
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    capture_->setFont(mono);

    auto* search = new QGroupBox(tr("Port search"));
    auto* searchLayout = new QHBoxLayout(search);
    searchLayout->addWidget(find_);
    searchLayout->addWidget(checkAll_);
    // Stretch factor 1 gives the result label all the spare width of the row.
    searchLayout->addWidget(searchResult_, 1);
    auto* headers = new QGroupBox(tr("Header capture"));
    auto* headerButtons = new QHBoxLayout;
    headerButtons->addWidget(header_);
    headerButtons->addWidget(secondary_);
    headerButtons->addWidget(full_);
    // The stretch pushes the read-flash checkbox and its button to the right end of the row.
    headerButtons->addStretch(1);
    headerButtons->addWidget(readFlash_);
    headerButtons->addWidget(setReadFlash_);
    auto* headerLayout = new QVBoxLayout(headers);
    headerLayout->addLayout(headerButtons);
    headerLayout->addWidget(captureTitle_);
    headerLayout->addWidget(capture_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(headers, 1);

    connect(find_, &QPushButton::clicked, this, &TDiagnosticPage::findLoggerRequested);
    connect(checkAll_, &QPushButton::clicked, this, &TDiagnosticPage::checkAllPortsRequested);
    connect(header_, &QPushButton::clicked, this, [this] { emit captureRequested(THeaderCapture::Header); });
    connect(secondary_, &QPushButton::clicked, this, [this] { emit captureRequested(THeaderCapture::SecondaryHeader); });
    connect(full_, &QPushButton::clicked, this, [this] { emit captureRequested(THeaderCapture::FullHeader); });
    // The checkbox is read only when this button is clicked; ticking it alone sends nothing.
    connect(setReadFlash_, &QPushButton::clicked, this, [this] { emit readFlashHeaderRequested(readFlash_->isChecked()); });
}

QPushButton* TDiagnosticPage::CaptureButton(THeaderCapture which) const {
    switch (which) {
        case THeaderCapture::Header:
            return header_;
        case THeaderCapture::SecondaryHeader:
            return secondary_;
        case THeaderCapture::FullHeader:
            return full_;
    }
    // Reached only for a value outside the three enumerators.
    return nullptr;
}

void TDiagnosticPage::ShowSearchResult(const QString& text) {
    searchResult_->setText(text);
}

void TDiagnosticPage::ShowCapture(const QString& title, const QStringList& lines, const QString& failure) {
    // A failure is appended to the title, e.g. title "Header" with failure "timeout" shows
    // "Header: timeout"; the previous lines are replaced in every case.
    captureTitle_->setText(failure.isEmpty() ? title : title + ": " + failure);
    capture_->clear();
    capture_->addItems(lines);
}

void TDiagnosticPage::SetBusy(bool busy) {
    // The read-flash checkbox is not in this list, so it stays usable while busy; its state is
    // sent only by setReadFlash_, which is disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{find_, checkAll_, header_, secondary_, full_, setReadFlash_})
        w->setEnabled(!busy);
}

}  // namespace tarvik::gui

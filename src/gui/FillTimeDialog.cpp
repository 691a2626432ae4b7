/*
 * Shows how long a logger's memory takes to fill, recomputing through workflows::FillTimeOnRestart
 * each time a memory size button is checked. The programming page's header is kept as
 * configuration_, and the time base now_ is fixed at construction (the current time when no valid
 * one is given), so every choice computes from the same instant. There is a button for each size
 * FillTimeMemorySizes lists, but only those OfferedMemorySizes returns for the configuration are
 * enabled. Each result fills four labels and marks the fill date on the calendar.
 */
#include "FillTimeDialog.h"

#include "workflows/FillTime.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace tarvik::gui {

TFillTimeDialog::TFillTimeDialog(const link::TDecodedLoggerHeader& configuration,
                                 const link::TDecodedLoggerHeader* logger, QWidget* parent, QDateTime now)
    : QDialog(parent), configuration_(configuration), now_(now.isValid() ? now : QDateTime::currentDateTime()) {
    setObjectName("FillTimeDialog");
    setWindowTitle(tr("Memory fill time"));
    auto* sizeBox = new QGroupBox(tr("Memory size"));
    auto* sizeRow = new QHBoxLayout(sizeBox);
    // The memory the logger last read reported, when there was one, picks the size.
    link::TDecodedLoggerHeader sizing = configuration_;
    if (logger) {
        sizing.MaxRAM = logger->MaxRAM;
        sizing.TotalSectors = logger->TotalSectors;
    }
    const QStringList offered = workflows::OfferedMemorySizes(configuration_);
    for (const auto& size : workflows::FillTimeMemorySizes()) {
        auto* b = new QRadioButton(size.Text);
        b->setAccessibleName(size.Text);
        b->setObjectName("Size" + size.Text);
        b->setEnabled(offered.contains(size.Text));
        sizes_[size.Text] = b;
        sizeRow->addWidget(b);
        // toggled fires for the button turned off as well as the one turned on; recalculating only
        // on true means a switch computes once.
        connect(b, &QRadioButton::toggled, this, [this, text = size.Text](bool on) {
            if (on) Calculate(text);
        });
    }
    auto* form = new QFormLayout;
    days_ = new QLabel;
    years_ = new QLabel;
    length_ = new QLabel;
    fillDate_ = new QLabel;
    const std::pair<QLabel*, QString> rows[] = {
        {days_, tr("Days:")}, {years_, tr("Years:")}, {length_, tr("Time to fill:")}, {fillDate_, tr("Full on:")}};
    for (const auto& [label, caption] : rows) {
        label->setAccessibleName(caption);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(caption, label);
    }
    calendar_ = new QCalendarWidget;
    calendar_->setAccessibleName(tr("Full on:"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sizeBox);
    layout->addLayout(form);
    layout->addWidget(calendar_);
    layout->addWidget(buttons);

    // Checking the preselected button fires toggled, which runs Calculate; when that size is
    // missing or disabled, nothing is checked and Calculate with an empty size fills the labels
    // with the failure message.
    const QString preselected = workflows::PreselectedMemorySize(sizing);
    if (auto it = sizes_.find(preselected); it != sizes_.end() && it->second->isEnabled())
        it->second->setChecked(true);
    else
        Calculate({});
}

QRadioButton* TFillTimeDialog::SizeButton(const QString& text) const {
    const auto it = sizes_.find(text);
    return it == sizes_.end() ? nullptr : it->second;
}

// Radio buttons sharing a parent are exclusive, so at most one is checked; an empty string means
// none.
QString TFillTimeDialog::ChosenSize() const {
    for (const auto& [text, button] : sizes_)
        if (button->isChecked()) return text;
    return {};
}

void TFillTimeDialog::Calculate(const QString& size) {
    QString message;
    const auto result = workflows::FillTimeOnRestart(configuration_, size, now_, &message);
    // A null date clears every date format, removing the previous fill date's highlight before the
    // new one is set.
    calendar_->setDateTextFormat({}, {});
    if (!result) {
        // "Unknown memory size for fill time calculation." while no size is chosen.
        for (QLabel* l : {days_, years_, fillDate_}) l->clear();
        length_->setText(message);
        return;
    }
    // The C locale gives days and years a dot decimal with two places, e.g. 12.5 shows as "12.50",
    // while the fill date and time use the user's locale.
    const QLocale c = QLocale::c();
    days_->setText(c.toString(result->Days, 'f', 2));
    years_->setText(c.toString(result->Years, 'f', 2));
    length_->setText(result->LengthText);
    fillDate_->setText(QLocale().toString(result->FillDate.date(), QLocale::ShortFormat) + " " +
                       QLocale().toString(result->FillDate.time(), QLocale::LongFormat));
    QTextCharFormat marked;
    marked.setFontWeight(QFont::Bold);
    marked.setBackground(palette().highlight());
    marked.setForeground(palette().highlightedText());
    calendar_->setDateTextFormat(result->FillDate.date(), marked);
    calendar_->setSelectedDate(result->FillDate.date());
}

}  // namespace tarvik::gui

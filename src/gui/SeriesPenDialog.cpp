/*
 * Builds a dialog that edits one chart series' pen: a colour combo with the chart's ten sequence
 * colours plus an "Other colour..." entry, a line-style combo and a width spin box. The chosen
 * colour is kept in color_, not read from the combo. A pick updates color_, and ShowColor then
 * makes the combo show it, either as the matching named entry or as the custom colour's swatch on
 * the last entry. Style and width are read straight from their widgets when the caller asks.
 */
#include "SeriesPenDialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPixmap>
#include <QSpinBox>

namespace tarvik::gui {

namespace {

// A 16 by 16 icon filled with the colour, used for the ten sequence entries and for a custom
// colour on the last entry.
QIcon Swatch(charts::TColor c) {
    QPixmap p(16, 16);
    p.fill(QColor(c.r, c.g, c.b));
    return QIcon(p);
}

// The names of the chart's colour sequence, in its order.
const char* const kColorNames[] = {
    QT_TRANSLATE_NOOP("TSeriesPenDialog", "Black"),  QT_TRANSLATE_NOOP("TSeriesPenDialog", "Brown"),
    QT_TRANSLATE_NOOP("TSeriesPenDialog", "Red"),    QT_TRANSLATE_NOOP("TSeriesPenDialog", "Orange"),
    QT_TRANSLATE_NOOP("TSeriesPenDialog", "Yellow"), QT_TRANSLATE_NOOP("TSeriesPenDialog", "Green"),
    QT_TRANSLATE_NOOP("TSeriesPenDialog", "Navy"),   QT_TRANSLATE_NOOP("TSeriesPenDialog", "Purple"),
    QT_TRANSLATE_NOOP("TSeriesPenDialog", "Grey"),   QT_TRANSLATE_NOOP("TSeriesPenDialog", "Aqua")};

}  // namespace

TSeriesPenDialog::TSeriesPenDialog(const QString& seriesTitle, const charts::TChartSeries& series, QWidget* parent)
    : QDialog(parent), color_(series.Color) {
    setObjectName("SeriesPenDialog");
    setWindowTitle(tr("Pen of %1").arg(seriesTitle));

    colors_ = new QComboBox;
    colors_->setObjectName("PenColor");
    colors_->setAccessibleName(tr("Colour"));
    // Entry i is GetNextColor(i) with kColorNames[i], so entries 0 to 9 are the sequence and entry
    // 10 is "Other colour..."; ColorChosen and ShowColor depend on this order.
    for (int i = 0; i < 10; ++i) colors_->addItem(Swatch(charts::GetNextColor(i)), tr(kColorNames[i]));
    colors_->addItem(tr("Other colour..."));
    ShowColor();
    connect(colors_, &QComboBox::activated, this, &TSeriesPenDialog::ColorChosen);

    styles_ = new QComboBox;
    styles_->setObjectName("PenStyle");
    styles_->setAccessibleName(tr("Line style"));
    styles_->addItems({tr("Solid"), tr("Dash"), tr("Dot"), tr("Dash dot"), tr("Dash dot dot")});
    // The entry index is the TLineStyle value, and Style casts it back, so the five names must
    // stay in the enum's order.
    styles_->setCurrentIndex(int(series.Style));

    width_ = new QSpinBox;
    width_->setObjectName("PenWidth");
    width_->setAccessibleName(tr("Width"));
    width_->setRange(1, 10);
    // An out-of-range stored width is shown at the nearest bound, for example 0 as 1 and 14 as 10.
    width_->setValue(std::clamp(series.Width, 1, 10));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(tr("&Colour:"), colors_);
    form->addRow(tr("&Line style:"), styles_);
    form->addRow(tr("&Width:"), width_);
    form->addRow(buttons);
}

charts::TLineStyle TSeriesPenDialog::Style() const {
    return charts::TLineStyle(styles_->currentIndex());
}

int TSeriesPenDialog::Width() const {
    return width_->value();
}

void TSeriesPenDialog::ColorChosen(int index) {
    // Entries 0 to 9 take the sequence colour. Entry 10 opens the colour picker at the current
    // colour, and a cancelled picker returns an invalid colour, which leaves color_ unchanged.
    if (index >= 0 && index < 10) {
        color_ = charts::GetNextColor(index);
    } else {
        const QColor c = QColorDialog::getColor(QColor(color_.r, color_.g, color_.b), this, tr("Colour"));
        if (c.isValid()) color_ = {c.red(), c.green(), c.blue()};
    }
    // A custom colour that equals a sequence colour ends up selected as that named entry.
    ShowColor();
}

// A colour of the sequence shows its name; any other the last entry with its swatch.
void TSeriesPenDialog::ShowColor() {
    for (int i = 0; i < 10; ++i)
        if (charts::GetNextColor(i) == color_) {
            colors_->setCurrentIndex(i);
            // The swatch of an earlier custom colour is cleared, so the "Other" entry does not
            // show a colour that is no longer chosen.
            colors_->setItemIcon(10, QIcon());
            return;
        }
    colors_->setItemIcon(10, Swatch(color_));
    colors_->setCurrentIndex(10);
}

}  // namespace tarvik::gui

/*
 * Lets the user set a cell modem's wake and sleep times and view its status. The page keeps the
 * stored times (wake_, sleep_) as fractions of a day and the UTC offset code (code_) as its state.
 * The time fields show the stored times converted through the offset, and edits convert back.
 * Every change redraws the current-over-the-day chart and the average and battery-life figures.
 * Reading, writing and waking the radio are only requested through signals; the results arrive in
 * ShowStatus, which also appends signal and battery samples to the two time charts.
 */
#include "CellModemPage.h"

#include "data/UtcOffset.h"
#include "link/CellModem.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace tarvik::gui {

namespace {

// Turns a fraction of a day into a time rounded to whole seconds: 0.5 gives 43200 s, 12:00:00, and
// 1.0 gives 86400 % 86400 = 0, midnight, so a full day wraps instead of running past it.
QTime TimeOfDay(double fraction) {
    const int seconds = static_cast<int>(std::lround(fraction * 86400)) % 86400;
    return QTime(0, 0).addSecs(seconds);
}

// The inverse of TimeOfDay: 06:00:00 is 21600 / 86400 = 0.25.
double Fraction(const QTime& t) {
    return QTime(0, 0).secsTo(t) / 86400.0;
}

// Builds one of the two status charts: a single line-and-dot graph whose x values are seconds
// since the epoch, labelled as clock times.
QCustomPlot* SmallChart(const QString& valueAxis) {
    auto* plot = new QCustomPlot;
    plot->setMinimumHeight(140);
    plot->yAxis->setLabel(valueAxis);
    plot->addGraph();
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat("hh:mm:ss");
    plot->xAxis->setTicker(ticker);
    plot->graph(0)->setLineStyle(QCPGraph::lsLine);
    plot->graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    plot->setAccessibleName(valueAxis);
    return plot;
}

}  // namespace

TCellModemPage::TCellModemPage(QWidget* parent) : QWidget(parent) {
    setObjectName("OrvelPage");
    read_ = new QPushButton(tr("Read From Orvel"));
    write_ = new QPushButton(tr("Write To Orvel"));
    wakeRadio_ = new QPushButton(tr("Wake Radio"));
    wakeRadio_->setToolTip(tr("Wakes the MaxStream radio modem on the direct port (Ctrl+Shift+W)"));
    for (auto* b : {read_, write_, wakeRadio_}) b->setAccessibleName(b->text());
    wakeEdit_ = new QTimeEdit;
    sleepEdit_ = new QTimeEdit;
    wakeEdit_->setAccessibleName(tr("Wake up at:"));
    sleepEdit_->setAccessibleName(tr("Go to sleep at:"));
    for (auto* e : {wakeEdit_, sleepEdit_}) {
        e->setDisplayFormat("HH:mm:ss");
    }
    fromModem_ = new QRadioButton(tr("Cell modem"));
    fromComputer_ = new QRadioButton(tr("Computer"));
    fromCustom_ = new QRadioButton(tr("Custom"));
    for (auto* r : {fromModem_, fromComputer_, fromCustom_}) r->setAccessibleName(r->text());
    fromModem_->setChecked(true);
    offsetText_ = new QLineEdit("+00:00");
    offsetText_->setAccessibleName(tr("UTC offset"));
    offsetText_->setMaximumWidth(90);
    offsetCode_ = new QSpinBox;
    // Starts at 127, the same code OffsetCode returns when the times come from the modem.
    offsetCode_->setRange(0, 256);
    offsetCode_->setValue(127);
    offsetCode_->setAccessibleName(tr("UTC offset code"));
    offsetError_ = new QLabel;
    offsetError_->setObjectName("OffsetError");
    average_ = new QLabel;
    life_ = new QLabel;
    sim_ = new QLabel;
    signal_ = new QLabel;
    battery_ = new QLabel;
    average_->setAccessibleName(tr("Average current:"));
    life_->setAccessibleName(tr("Battery life with 17Ah Battery"));
    sim_->setAccessibleName(tr("SIM Number:"));
    signal_->setAccessibleName(tr("Signal strength"));
    battery_->setAccessibleName(tr("Battery voltage"));
    for (auto* l : {average_, life_, sim_, signal_, battery_}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* times = new QGroupBox(tr("Wake and sleep"));
    auto* timesForm = new QFormLayout(times);
    timesForm->addRow(tr("Wake up at:"), wakeEdit_);
    timesForm->addRow(tr("Go to sleep at:"), sleepEdit_);
    auto* zone = new QHBoxLayout;
    zone->addWidget(fromModem_);
    zone->addWidget(fromComputer_);
    zone->addWidget(fromCustom_);
    zone->addStretch(1);
    timesForm->addRow(tr("Times from:"), zone);
    auto* offsetRow = new QHBoxLayout;
    offsetRow->addWidget(offsetText_);
    offsetRow->addWidget(offsetCode_);
    offsetRow->addWidget(offsetError_, 1);
    timesForm->addRow(tr("UTC offset:"), offsetRow);
    timesForm->addRow(tr("Average current:"), average_);
    timesForm->addRow(tr("Battery life with 17Ah Battery"), life_);

    auto* status = new QGroupBox(tr("Modem"));
    auto* statusForm = new QFormLayout(status);
    statusForm->addRow(tr("SIM Number:"), sim_);
    statusForm->addRow(tr("Signal strength:"), signal_);
    statusForm->addRow(tr("Battery voltage:"), battery_);

    auto* info = new QLabel(
        tr("The Orvel can only be used  to communicate with the  data logger when it is awake.  Wake and sleep "
           "times can be set in 2 second intervals.  When the unit is asleep it uses less power extending its "
           "battery life."));
    info->setWordWrap(true);

    dayChart_ = new QCustomPlot;
    dayChart_->setObjectName("WakeSleepChart");
    dayChart_->setAccessibleName(tr("Current over the day"));
    dayChart_->setMinimumHeight(180);
    dayChart_->addGraph();
    dayChart_->graph(0)->setLineStyle(QCPGraph::lsStepLeft);
    dayChart_->graph(0)->setBrush(QBrush(QColor(66, 133, 244, 60)));
    dayChart_->graph(0)->setName(tr("Current"));
    dayChart_->addGraph();
    dayChart_->graph(1)->setPen(QPen(QColor(220, 120, 0), 1, Qt::DashLine));
    dayChart_->graph(1)->setName(tr("Average"));
    dayChart_->xAxis->setLabel(tr("Hour of the day"));
    dayChart_->xAxis->setRange(0, 24);
    auto hours = QSharedPointer<QCPAxisTickerFixed>::create();
    hours->setTickStep(3);
    dayChart_->xAxis->setTicker(hours);
    dayChart_->yAxis->setLabel(tr("mA"));
    dayChart_->legend->setVisible(true);
    dayChart_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    signalChart_ = SmallChart(tr("RSSI (dB)"));
    batteryChart_ = SmallChart(tr("Battery (V)"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(read_);
    buttons->addWidget(write_);
    buttons->addStretch(1);
    buttons->addWidget(wakeRadio_);
    auto* top = new QHBoxLayout;
    top->addWidget(times, 3);
    top->addWidget(status, 2);
    auto* charts = new QHBoxLayout;
    charts->addWidget(signalChart_);
    charts->addWidget(batteryChart_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(buttons);
    layout->addLayout(top);
    layout->addWidget(dayChart_, 2);
    layout->addLayout(charts, 1);

    connect(read_, &QPushButton::clicked, this, &TCellModemPage::readRequested);
    // Sends the stored times, which TimeEdited has already converted from the fields through the
    // current offset code.
    connect(write_, &QPushButton::clicked, this, [this] { emit writeRequested(wake_, sleep_); });
    connect(wakeRadio_, &QPushButton::clicked, this, &TCellModemPage::wakeRadioRequested);
    connect(wakeEdit_, &QTimeEdit::timeChanged, this, &TCellModemPage::TimeEdited);
    connect(sleepEdit_, &QTimeEdit::timeChanged, this, &TCellModemPage::TimeEdited);
    for (auto* r : {fromModem_, fromComputer_, fromCustom_})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) OffsetChanged();
        });
    // Typing updates the code box only when the text parses to a code other than 255. The box's
    // signals are blocked so that its own handler does not rewrite the text while it is being
    // typed.
    connect(offsetText_, &QLineEdit::textEdited, this, [this] {
        bool ok = false;
        const int code = data::GetUTCOffsetValueFromTextString(offsetText_->text(), &ok);
        if (ok && code != 255) {
            const QSignalBlocker block(offsetCode_);
            offsetCode_->setValue(code);
        }
        OffsetChanged();
    });
    // Changing the code rewrites the text from it; text edits set the code with signals blocked,
    // so the two handlers do not loop.
    connect(offsetCode_, &QSpinBox::valueChanged, this, [this](int code) {
        offsetText_->setText(data::GetUTCOffsetStringFromValue(code));
        OffsetChanged();
    });
    OffsetChanged();
}

// Modem gives 127 and Computer the computer's own code, whatever the text says. Custom gives -1
// when the text does not parse or parses to 255.
int TCellModemPage::OffsetCode() const {
    if (fromModem_->isChecked()) return 127;
    if (fromComputer_->isChecked()) return data::GetComputerUTCOffsetValue();
    bool ok = false;
    const int code = data::GetUTCOffsetValueFromTextString(offsetText_->text(), &ok);
    return ok && code != 255 ? code : -1;
}

QString TCellModemPage::TimeFrom() const {
    return fromModem_->isChecked() ? "Cell Modem" : fromComputer_->isChecked() ? "Computer" : "Custom";
}

// Only Custom makes the offset widgets editable. For the other two choices both widgets are reset
// with their signals blocked, so their handlers do not call back into this method. code_ is then
// recomputed and the times are shown again through it, so the fields match the chosen offset.
void TCellModemPage::OffsetChanged() {
    const bool custom = fromCustom_->isChecked();
    offsetText_->setEnabled(custom);
    offsetCode_->setEnabled(custom);
    if (!custom) {
        const QSignalBlocker a(offsetText_), b(offsetCode_);
        const int code = fromModem_->isChecked() ? 127 : data::GetComputerUTCOffsetValue();
        offsetCode_->setValue(code);
        offsetText_->setText(data::GetUTCOffsetStringFromValue(code));
    }
    code_ = OffsetCode();
    // The error text is cleared whenever the code is usable.
    offsetError_->setText(code_ == -1 ? offsetText_->text() + tr(" is not a vaild UTC offset.") : QString());
    ShowTimes();
}

void TCellModemPage::SetStoredTimes(double wake, double sleep) {
    wake_ = wake;
    sleep_ = sleep;
    ShowTimes();
}

void TCellModemPage::ShowTimes() {
    // Blocked so that setting the fields does not fire TimeEdited, which would convert the shown
    // times back and overwrite the stored ones.
    const QSignalBlocker a(wakeEdit_), b(sleepEdit_);
    wakeEdit_->setTime(TimeOfDay(workflows::CellModemShownTime(wake_, code_)));
    sleepEdit_->setTime(TimeOfDay(workflows::CellModemShownTime(sleep_, code_)));
    DrawDay();
}

void TCellModemPage::TimeEdited() {
    wake_ = workflows::CellModemStoredTime(Fraction(wakeEdit_->time()), code_);
    sleep_ = workflows::CellModemStoredTime(Fraction(sleepEdit_->time()), code_);
    DrawDay();
}

void TCellModemPage::DrawDay() {
    // The profile in the hours shown, so that it reads like the time fields.
    const double wakeHour = Fraction(wakeEdit_->time()) * 24;
    const double sleepHour = Fraction(sleepEdit_->time()) * 24;
    const double awake = link::kCellAwakeMilliamps, asleep = link::kCellAsleepMilliamps;
    QVector<double> x, y;
    const auto at = [&](double hour) {
        // When wake and sleep are equal, the first branch applies and no hour passes both tests,
        // so the whole day shows as asleep.
        const bool on = wakeHour <= sleepHour ? hour >= wakeHour && hour < sleepHour : hour >= wakeHour || hour < sleepHour;
        return on ? awake : asleep;
    };
    // Example: wake 06:00 and sleep 18:00 give edges 0, 6, 18, 24 with values asleep, awake,
    // asleep, asleep, and with the left step each value holds until the next edge. Wake 20:00 and
    // sleep 04:00 wrap past midnight and give awake, asleep, awake, awake.
    QVector<double> edges{0, wakeHour, sleepHour, 24};
    std::sort(edges.begin(), edges.end());
    for (double e : edges) {
        x << e;
        // The last edge, hour 24, is evaluated just before midnight, so it takes the value of the
        // day's final stretch.
        y << at(std::min(e, 23.9999));
    }
    // The third argument tells the graph its keys are already sorted, which the sort above
    // ensures.
    dayChart_->graph(0)->setData(x, y, true);
    // The average line and the figures come from the stored times, while the step profile follows
    // the shown fields.
    const double mean = link::CellModemAverageCurrent(wake_, sleep_);
    dayChart_->graph(1)->setData({0, 24}, {mean, mean});
    dayChart_->yAxis->setRange(0, awake * 1.15);
    // Redrawn only when visible; showEvent replots a hidden chart when it appears.
    if (dayChart_->isVisible()) dayChart_->replot();
    average_->setText(QString::number(mean, 'f', 2) + " mA");
    life_->setText(QString::number(link::CellModemBatteryLifeDays(mean), 'f', 0) + tr(" days"));
}

void TCellModemPage::ShowStatus(const workflows::TCellModemStatus& s, const QDateTime& at) {
    // Each part of the status is applied only if it was read, so a partial read leaves the other
    // fields as they were.
    if (s.TimesRead) SetStoredTimes(s.WakeTime, s.SleepTime);
    if (s.SIMRead) sim_->setText(link::CellModemSIMDisplay(s.SIM));
    if (s.SignalRead) {
        signal_->setText(QString::number(s.SignalStrength) + "dB");
        battery_->setText(QString::number(s.BatteryVoltage, 'f', 2) + "V");
        // QCustomPlot's date-time ticker expects seconds since the epoch, so the milliseconds are
        // divided by 1000.
        const double t = at.toMSecsSinceEpoch() / 1000.0;
        for (auto [chart, value] : {std::pair{signalChart_, s.SignalStrength}, std::pair{batteryChart_, s.BatteryVoltage}}) {
            chart->graph(0)->addData(t, value);
            chart->rescaleAxes();
            // Widens the rescaled ranges by 60 s on each side and by 1 unit up and down, so that a
            // single sample is not drawn at the very edge.
            chart->xAxis->setRange(chart->xAxis->range().lower - 60, chart->xAxis->range().upper + 60);
            chart->yAxis->setRange(chart->yAxis->range().lower - 1, chart->yAxis->range().upper + 1);
            if (chart->isVisible()) chart->replot();
        }
    }
}

void TCellModemPage::showEvent(QShowEvent* e) {
    // The replots are queued, so all three charts redraw together on the next pass of the event
    // loop.
    QWidget::showEvent(e);
    // Charts are not drawn while hidden.
    for (auto* chart : {dayChart_, signalChart_, batteryChart_}) chart->replot(QCustomPlot::rpQueuedReplot);
}

void TCellModemPage::SetBusy(bool busy) {
    // Only the three buttons change; the time and offset fields stay editable while a job runs.
    for (auto* b : {read_, write_, wakeRadio_}) b->setEnabled(!busy);
}

}  // namespace tarvik::gui

/*
 * Builds the Dornick page from a logger summary, the sample-rate fields with program and clock
 * buttons, and a live readings panel with play and pause, set beside the graph widget passed in.
 * The buttons only emit signals (programRequested with the three field values, setClockRequested,
 * monitoringRequested); the owner does the work and reports back through ShowLogger, ShowLastSite,
 * SetSampleRate, ShowReadings, SetMonitoring and SetBusy. Enabling depends on two flags, busy_ and
 * monitoring_, and ApplyEnabling recomputes every button from them after each change, so no caller
 * sets buttons one by one.
 */
#include "DornickPage.h"

#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik::gui {

namespace {

// The caption only names the box for accessibility; the visible label comes from the form row it
// is added to.
QSpinBox* RateField(const QString& caption, int maximum, const char* name) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(0, maximum);
    box->setAccessibleName(caption);
    return box;
}

}  // namespace

TDornickPage::TDornickPage(QWidget* graph, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), graph_(graph) {
    setObjectName("DornickPage");
    auto* logger = new QGroupBox(tr("Logger"));
    number_ = new QLabel("???");
    number_->setObjectName("DornickLoggerNumber");
    description_ = new QLabel("???");
    description_->setObjectName("DornickDescription");
    lastSite_ = new QLabel("-");
    lastSite_->setObjectName("DornickLastSite");
    lastSite_->setWordWrap(true);
    auto* folder = new QLabel(QDir::toNativeSeparators(dataFolder));
    folder->setWordWrap(true);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* form = new QFormLayout(logger);
    form->addRow(tr("Logger number:"), number_);
    form->addRow(tr("Description:"), description_);
    form->addRow(tr("Last download:"), lastSite_);
    form->addRow(tr("Data folder:"), folder);
    // Each value label takes its row caption without the colon as its accessible name, e.g.
    // "Logger number:" becomes "Logger number"; the cast skips any field whose caption is not a
    // QLabel.
    for (auto* label : {number_, description_, lastSite_, folder})
        if (auto* caption = qobject_cast<QLabel*>(form->labelForField(label)))
            label->setAccessibleName(caption->text().remove(':'));

    // The one recording choice a Dornick user makes; the rest of the configuration stays the logger's.
    auto* programming = new QGroupBox(tr("Sample rate"));
    // Hours run 0 to 24 and minutes and seconds 0 to 59; the fields themselves allow all three at
    // zero.
    hours_ = RateField(tr("Hours:"), 24, "DornickHours");
    minutes_ = RateField(tr("Minutes:"), 59, "DornickMinutes");
    seconds_ = RateField(tr("Seconds:"), 59, "DornickSeconds");
    // A fresh page offers one hour until SetSampleRate supplies the rate of the logger last read.
    hours_->setValue(1);
    auto* rate = new QFormLayout;
    rate->addRow(tr("Hours:"), hours_);
    rate->addRow(tr("Minutes:"), minutes_);
    rate->addRow(tr("Seconds:"), seconds_);
    program_ = new QPushButton(tr("Program Logger"));
    program_->setObjectName("DornickProgramButton");
    program_->setAccessibleName(tr("Program Logger"));
    program_->setToolTip(tr("Restarts the logger's memory with this sample rate, then downloads it"));
    clock_ = new QPushButton(tr("Set Clock..."));
    clock_->setObjectName("DornickSetClockButton");
    clock_->setAccessibleName(tr("Set Clock..."));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(program_);
    buttons->addWidget(clock_);
    buttons->addStretch();
    auto* programmingLayout = new QVBoxLayout(programming);
    programmingLayout->addLayout(rate);
    programmingLayout->addLayout(buttons);
    // The three values are read at click time, so the signal carries whatever the fields hold
    // then.
    connect(program_, &QPushButton::clicked, this,
            [this] { emit programRequested(hours_->value(), minutes_->value(), seconds_->value()); });
    connect(clock_, &QPushButton::clicked, this, &TDornickPage::setClockRequested);

    auto* live = new QGroupBox(tr("Current readings"));
    play_ = new QToolButton;
    play_->setObjectName("DornickPlayButton");
    play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    play_->setText(tr("Start Monitoring"));
    play_->setToolTip(play_->text());
    play_->setAccessibleName(play_->text());
    pause_ = new QToolButton;
    pause_->setObjectName("DornickPauseButton");
    pause_->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    pause_->setText(tr("Stop Monitoring"));
    pause_->setToolTip(pause_->text());
    pause_->setAccessibleName(pause_->text());
    connect(play_, &QToolButton::clicked, this, [this] { emit monitoringRequested(true); });
    connect(pause_, &QToolButton::clicked, this, [this] { emit monitoringRequested(false); });
    readings_ = new QLabel(tr("No readings yet"));
    readings_->setObjectName("DornickReadings");
    readings_->setAccessibleName(tr("Current readings"));
    readings_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    readings_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readings_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* transport = new QHBoxLayout;
    transport->addWidget(play_);
    transport->addWidget(pause_);
    transport->addStretch();
    auto* liveLayout = new QVBoxLayout(live);
    liveLayout->addLayout(transport);
    liveLayout->addWidget(readings_, 1);

    auto* info = new QVBoxLayout;
    info->addWidget(logger);
    info->addWidget(programming);
    info->addWidget(live, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(info, 1);
    // The graph with its legend: half of the page, whatever its tools would ask for.
    QSizePolicy half = graph_->sizePolicy();
    // Ignored makes the layout disregard the graph's own size hint, so the equal stretch factors
    // of 1 split the width evenly between the info column and the graph.
    half.setHorizontalPolicy(QSizePolicy::Ignored);
    graph_->setSizePolicy(half);
    layout->addWidget(graph_, 1);
    // With both flags false at start, everything is enabled except pause.
    ApplyEnabling();
}

void TDornickPage::ShowLogger(int number, const QString& description) {
    number_->setText(QString::number(number));
    description_->setText(description.trimmed());
}

void TDornickPage::ShowLastSite(const QString& name) {
    // An empty name falls back to "-", the same text the label starts with.
    lastSite_->setText(name.isEmpty() ? "-" : name);
}

// QSpinBox clamps values outside its range, e.g. 30 hours shows as 24.
void TDornickPage::SetSampleRate(int hours, int minutes, int seconds) {
    hours_->setValue(hours);
    minutes_->setValue(minutes);
    seconds_->setValue(seconds);
}

void TDornickPage::SetMonitoring(bool running) {
    monitoring_ = running;
    ApplyEnabling();
}

void TDornickPage::SetBusy(bool busy) {
    busy_ = busy;
    ApplyEnabling();
}

// Program, clock and play need both flags false; pause follows monitoring_ alone. Example: busy
// while monitoring leaves only pause enabled; busy while not monitoring disables all four.
void TDornickPage::ApplyEnabling() {
    const bool idle = !busy_ && !monitoring_;
    program_->setEnabled(idle);
    clock_->setEnabled(idle);
    play_->setEnabled(idle);
    pause_->setEnabled(monitoring_);
}

// Shows the read time, then one line per active channel; inactive channels are skipped and a blank
// name becomes "Channel N". Widths right-align the number in 2 and the value in 10 and left-align
// the name in 12, so channel 3 "Temp" reading "21.5" in "C" gives " 3  Temp" padded to 12, two
// spaces, "      21.5 C". The fixed font keeps the columns aligned.
void TDornickPage::ShowReadings(const workflows::TMonitorReadings& r) {
    QStringList lines;
    lines << tr("Read at %1").arg(r.At.time().toString("hh:mm:ss"));
    for (const auto& c : r.Channels) {
        if (!c.Active) continue;
        const QString name = c.Name.trimmed().isEmpty() ? tr("Channel %1").arg(c.Channel) : c.Name.trimmed();
        lines << QString("%1  %2  %3 %4")
                     .arg(c.Channel, 2)
                     .arg(name, -12)
                     .arg(c.Text, 10)
                     .arg(c.Units.trimmed());
    }
    readings_->setText(lines.join('\n'));
}

}  // namespace tarvik::gui

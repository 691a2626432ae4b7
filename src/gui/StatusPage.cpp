/*
 * Builds a logger status page from a fixed table of groups and keyed rows: one selectable value
 * label per key, plus a progress bar for the three gauge keys. ShowStatus blanks every value, then
 * shows each item of a workflows::TLoggerStatus through ShowItem, which sets the text, colour
 * class, colour, visibility and gauge. It also gathers the scale items into one row, marks the
 * fill date in a calendar and starts the blink timer when an item blinks. A clock timer recomputes
 * logger and computer times from the stored status and read time on every tick.
 */
#include "StatusPage.h"

#include "ValueAccessibility.h"

#include <QCalendarWidget>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvik::gui {

using workflows::TStatusColour;
using workflows::TStatusItem;

namespace {

// The key names the value label ("Status" + key) and indexes the page's maps. The caption is a
// source text that the constructor passes through tr.
struct TRow {
    const char* Key;
    const char* Caption;
};

// The untranslated title also picks out the Clock and Memory groups in the constructor.
struct TGroup {
    const char* Title;
    std::vector<TRow> Rows;
};

// Built once, on the first call. The order matters: the constructor places each box by its index
// in place[], which has one entry for each of the five groups.
const std::vector<TGroup>& Groups() {
    static const std::vector<TGroup> groups = {
        {QT_TRANSLATE_NOOP("TStatusPage", "Unit"),
         {{"Site", QT_TRANSLATE_NOOP("TStatusPage", "Site:")},
          {"UnitNumber", QT_TRANSLATE_NOOP("TStatusPage", "Unit number:")},
          {"Description", QT_TRANSLATE_NOOP("TStatusPage", "Description:")},
          {"Version", QT_TRANSLATE_NOOP("TStatusPage", "Version:")}}},
        {QT_TRANSLATE_NOOP("TStatusPage", "Memory"),
         {{"MemoryGauge", QT_TRANSLATE_NOOP("TStatusPage", "Memory used:")},
          {"MemoryFull", QT_TRANSLATE_NOOP("TStatusPage", "Memory full:")},
          {"WrapAround", QT_TRANSLATE_NOOP("TStatusPage", "Wrap-around:")},
          {"MemorySize", QT_TRANSLATE_NOOP("TStatusPage", "Memory size:")},
          {"MemoryFreeBytes", QT_TRANSLATE_NOOP("TStatusPage", "Free bytes:")},
          {"MemoryFree", QT_TRANSLATE_NOOP("TStatusPage", "Free:")},
          {"MemoryUsed", QT_TRANSLATE_NOOP("TStatusPage", "Used:")},
          {"StartPointer", QT_TRANSLATE_NOOP("TStatusPage", "Start pointer:")},
          {"StopPointer", QT_TRANSLATE_NOOP("TStatusPage", "Stop pointer:")},
          {"StartSector", QT_TRANSLATE_NOOP("TStatusPage", "Start sector:")},
          {"CurrentSector", QT_TRANSLATE_NOOP("TStatusPage", "Current sector:")},
          {"FillTime", QT_TRANSLATE_NOOP("TStatusPage", "Time to fill:")},
          {"FillDate", QT_TRANSLATE_NOOP("TStatusPage", "Full on:")}}},
        {QT_TRANSLATE_NOOP("TStatusPage", "Batteries"),
         {{"MainBattery", QT_TRANSLATE_NOOP("TStatusPage", "Main battery:")},
          {"MainBatterySummary", QT_TRANSLATE_NOOP("TStatusPage", "Main:")},
          {"AuxBattery", QT_TRANSLATE_NOOP("TStatusPage", "Auxiliary battery:")},
          {"AuxBatterySummary", QT_TRANSLATE_NOOP("TStatusPage", "Auxiliary:")}}},
        {QT_TRANSLATE_NOOP("TStatusPage", "Recording"),
         {{"StartMode", QT_TRANSLATE_NOOP("TStatusPage", "Start mode:")},
          {"RecordMode", QT_TRANSLATE_NOOP("TStatusPage", "Record mode:")},
          {"SampleRate", QT_TRANSLATE_NOOP("TStatusPage", "Sample rate:")},
          {"LastRecording", QT_TRANSLATE_NOOP("TStatusPage", "Last recording:")},
          {"WarmUp", QT_TRANSLATE_NOOP("TStatusPage", "Warm-up:")},
          {"AuxPower", QT_TRANSLATE_NOOP("TStatusPage", "Sensor power:")},
          {"Precision", QT_TRANSLATE_NOOP("TStatusPage", "Precision:")},
          {"StrobeException", QT_TRANSLATE_NOOP("TStatusPage", "Strobe exception:")},
          {"StrobeRange", QT_TRANSLATE_NOOP("TStatusPage", "Strobe range:")},
          {"Multiplexor", QT_TRANSLATE_NOOP("TStatusPage", "Multiplexor:")},
          {"Scales", QT_TRANSLATE_NOOP("TStatusPage", "Channel scales:")}}},
        {QT_TRANSLATE_NOOP("TStatusPage", "Clock"),
         {{"LoggerTime", QT_TRANSLATE_NOOP("TStatusPage", "Logger time:")},
          {"LoggerDate", QT_TRANSLATE_NOOP("TStatusPage", "Logger date:")},
          {"NextRecording", QT_TRANSLATE_NOOP("TStatusPage", "Next recording:")},
          {"TimeDifference", QT_TRANSLATE_NOOP("TStatusPage", "Difference:")}}},
    };
    return groups;
}

// The status colours stay readable on light and dark palettes.
QString ColourCss(TStatusColour colour, bool dark) {
    // Default gets an empty string, which ShowItem takes as "no stylesheet", leaving the palette's
    // own text colour.
    switch (colour) {
        case TStatusColour::Green:
            return dark ? "#6ccf7a" : "#1e7b34";
        case TStatusColour::Yellow:
            return dark ? "#f0c24b" : "#9a6700";
        case TStatusColour::Red:
            return dark ? "#ff6b6b" : "#c62828";
        case TStatusColour::Default:
            break;
    }
    return {};
}

}  // namespace

TStatusPage::TStatusPage(QWidget* parent) : QWidget(parent) {
    setObjectName("StatusPage");
    auto* inner = new QWidget;
    auto* grid = new QGridLayout(inner);
    int n = 0;
    // n follows the order of Groups() and indexes place[] below, so a new group needs a matching
    // place entry.
    for (const auto& g : Groups()) {
        auto* box = new QGroupBox(tr(g.Title));
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (const auto& r : g.Rows) {
            const QString key = r.Key;
            auto* caption = new QLabel(tr(r.Caption));
            auto* value = new QLabel("???");
            value->setObjectName("Status" + key);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            caption->setBuddy(value);
            captions_[key] = caption;
            values_[key] = value;
            // Only these three keys get a bar, stored in gauges_. ShowItem later sizes each bar
            // from the item's Gauge and GaugeMax.
            if (key == "MemoryGauge" || key == "MainBattery" || key == "AuxBattery") {
                auto* bar = new QProgressBar;
                bar->setObjectName("Gauge" + key);
                // The bar reads the value beside it (volts, a percentage), not its position.
                SetGaugeValueLabel(bar, value);
                // 0..100 is only a starting range; ShowItem replaces it with 0..GaugeMax.
                bar->setRange(0, 100);
                bar->setValue(0);
                bar->setTextVisible(false);
                bar->setMaximumHeight(14);
                gauges_[key] = bar;
                auto* cell = new QWidget;
                auto* v = new QVBoxLayout(cell);
                v->setContentsMargins(0, 0, 0, 0);
                v->setSpacing(2);
                v->addWidget(value);
                v->addWidget(bar);
                form->addRow(caption, cell);
            } else {
                form->addRow(caption, value);
            }
        }
        // The untranslated title is compared, so the test holds in any locale.
        if (QString(g.Title) == "Clock") {
            clockGroup_ = box;
            // Computer time and date are not keyed rows, so ShowStatus never blanks them; only
            // ClockTick writes them.
            computerTime_ = new QLabel("??:??:??");
            computerTime_->setObjectName("StatusComputerTime");
            computerDate_ = new QLabel;
            computerDate_->setObjectName("StatusComputerDate");
            form->addRow(tr("Computer time:"), computerTime_);
            form->addRow(tr("Computer date:"), computerDate_);
        }
        if (QString(g.Title) == "Memory") {
            fillCalendar_ = new QCalendarWidget;
            fillCalendar_->setObjectName("FillCalendar");
            fillCalendar_->setAccessibleName(tr("Memory full on"));
            fillCalendar_->setToolTip(tr("The day the logger's memory fills"));
            fillCalendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
            fillCalendar_->setMaximumWidth(320);
            // Whole weeks or none: a squeezed calendar hides the very day it marks.
            fillCalendar_->setMinimumHeight(fillCalendar_->sizeHint().height());
            // Stays hidden until ShowFillDate finds a valid fill date with FillCalendarVisible
            // set.
            fillCalendar_->setVisible(false);
            form->addRow(fillCalendar_);
        }
        // Unit and memory on the left; clock, batteries and recording on the right.
        static const int place[][3] = {{0, 0, 1}, {1, 0, 2}, {1, 1, 1}, {2, 1, 1}, {0, 1, 1}};
        // Each place entry is {row, column, row span}: Unit (0,0), Memory (1,0) spanning two rows,
        // Batteries (1,1), Recording (2,1), Clock (0,1).
        grid->addWidget(box, place[n][0], place[n][1], place[n][2], 1);
        ++n;
    }
    // Stretch on row 3, below the last used row, keeps the boxes at the top when the page is
    // taller than they are.
    grid->setRowStretch(3, 1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);

    read_ = new QPushButton(tr("Read From Logger"));
    read_->setObjectName("ReadFromLogger");
    read_->setToolTip(tr("Read the logger's set-up, memory, batteries and clock"));
    // Both buttons emit readRequested. They differ only in caption and in readSetup_ being shown
    // just for first-generation loggers.
    connect(read_, &QPushButton::clicked, this, &TStatusPage::readRequested);
    readSetup_ = new QPushButton(tr("Read setu&p from logger"));
    readSetup_->setObjectName("ReadSetupFromLogger");
    readSetup_->setAccessibleName(tr("Read setup from logger"));
    readSetup_->setToolTip(tr("Read the first-generation logger's set-up, memory, batteries and clock"));
    connect(readSetup_, &QPushButton::clicked, this, &TStatusPage::readRequested);
    source_ = new QLabel(tr("Nothing read yet"));
    source_->setObjectName("StatusSource");
    source_->setAccessibleName(tr("Shown from"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(read_);
    buttons->addWidget(readSetup_);
    buttons->addSpacing(12);
    buttons->addWidget(source_);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(scroll, 1);

    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(workflows::LoggerTimerMs);
    // The clock timer runs for the page's whole life, even before anything is read.
    connect(clockTimer_, &QTimer::timeout, this, [this] { ClockTick(QDateTime::currentDateTime()); });
    clockTimer_->start();
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(workflows::BatteryBlinkMs);
    // This timer is not started here; ShowStatus starts it only when some item has a BlinkText.
    connect(blinkTimer_, &QTimer::timeout, this, &TStatusPage::BlinkTick);
    // One tick at once, so the times appear without waiting a full interval.
    ClockTick(QDateTime::currentDateTime());
}

void TStatusPage::SetFirstGeneration(bool firstGeneration) {
    readSetup_->setVisible(firstGeneration);
}

// Keys the table did not create are ignored, so items without a row never appear.
void TStatusPage::ShowItem(const TStatusItem& item, const QString& text, TStatusColour colour) {
    auto it = values_.find(item.Key);
    if (it == values_.end()) return;
    QLabel* value = it->second;
    // The model's texts escape '&' as menu captions do; a label shows them as they read.
    value->setText(QString(text).replace("&&", "&"));
    value->setProperty("colourClass", workflows::ColourClassName(colour));
    // A window lightness under 128 counts as dark. For example, a #202020 background has lightness
    // 32 and gets the brighter colour set.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QString css = ColourCss(colour, dark);
    // An empty colour clears the stylesheet, so a label that was red loses it when shown in the
    // default colour.
    value->setStyleSheet(css.isEmpty() ? QString() : "QLabel { color: " + css + "; font-weight: bold; }");
    value->setVisible(item.Visible);
    if (auto c = captions_.find(item.Key); c != captions_.end()) c->second->setVisible(item.Visible);
    if (auto g = gauges_.find(item.Key); g != gauges_.end()) {
        QProgressBar* bar = g->second;
        // A bar shows only for a visible item with a positive GaugeMax. The max of 1 keeps the
        // range non-empty, and the value is clamped into it. For example, Gauge 130 with GaugeMax
        // 100 fills the bar, while GaugeMax 0 gives range 0..1 with value 0 and a hidden bar.
        bar->setVisible(item.Visible && item.GaugeMax > 0);
        bar->setRange(0, std::max(1, item.GaugeMax));
        bar->setValue(std::clamp(item.Gauge, 0, std::max(1, item.GaugeMax)));
        // The chunk takes item.Colour, not the colour argument, with Default turned green. A blink
        // tick that passes Red therefore leaves the bar in the item's own colour.
        const QString chunk =
            ColourCss(item.Colour == TStatusColour::Default ? TStatusColour::Green : item.Colour, dark);
        bar->setStyleSheet("QProgressBar::chunk { background: " + chunk + "; }");
    }
}

void TStatusPage::ShowStatus(const workflows::TLoggerStatus& status, const QDateTime& readAt, bool fromSavedFile,
                             const QString& savedFile) {
    // Whoever looks must know whether this is the logger on the line or a file opened.
    if (!status.LoggerRead)
        source_->setText(tr("Nothing read yet"));
    else if (fromSavedFile)
        source_->setText(savedFile.isEmpty() ? tr("From a saved site file, not the logger")
                                             : tr("From the saved site file %1, not the logger").arg(savedFile));
    else
        source_->setText(tr("Read from the logger at %1").arg(QLocale().toString(readAt.time(), QLocale::ShortFormat)));
    // Kept because ClockTick and BlinkTick read these fields on later ticks.
    status_ = status;
    readAt_ = readAt;
    fromSavedFile_ = fromSavedFile;
    // Each new status starts the blink phase again at tick 0.
    blinkTick_ = 0;
    // Nothing of an earlier logger stays on the page.
    for (const auto& [key, label] : values_) {
        TStatusItem blank;
        blank.Key = key;
        ShowItem(blank, "???", TStatusColour::Default);
    }
    QStringList scales;
    bool blinking = false;
    for (const auto& item : status_.Items) {
        // A key of "Scale" followed by a digit, such as "Scale3" with text "0-10 V", becomes "3:
        // 0-10 V" in the single Scales row, and blank texts are dropped. "Scale" alone or "ScaleX"
        // go to ShowItem like any other item.
        if (item.Key.startsWith("Scale") && item.Key.size() > 5 && item.Key[5].isDigit()) {
            if (!item.Text.trimmed().isEmpty()) scales << item.Key.mid(5) + ": " + item.Text;
            continue;
        }
        ShowItem(item, item.Text, item.Colour);
        // The item is first shown in its steady text; any non-empty BlinkText then turns blinking
        // on for the page.
        blinking = blinking || !item.BlinkText.isEmpty();
    }
    TStatusItem scaleItem;
    scaleItem.Key = "Scales";
    // Scales are joined by three spaces, and a dash stands for none.
    ShowItem(scaleItem, scales.isEmpty() ? tr("-") : scales.join("   "), TStatusColour::Default);
    // The default title "Clock" goes through tr so it translates. Any other title from the status
    // is shown as it comes.
    if (clockGroup_) clockGroup_->setTitle(status_.ClockPageTitle == "Clock" ? tr("Clock") : status_.ClockPageTitle);
    ShowFillDate();
    if (blinking)
        blinkTimer_->start();
    else
        blinkTimer_->stop();
    ClockTick(QDateTime::currentDateTime());
}

void TStatusPage::ShowFillDate() {
    // The format on the previously marked date is cleared first, so only one day is highlighted at
    // a time.
    if (markedFillDate_.isValid()) fillCalendar_->setDateTextFormat(markedFillDate_, QTextCharFormat());
    markedFillDate_ = {};
    const bool visible = status_.FillCalendarVisible && status_.FillDate.isValid();
    fillCalendar_->setVisible(visible);
    if (!visible) return;
    markedFillDate_ = status_.FillDate.date();
    QTextCharFormat mark;
    mark.setFontWeight(QFont::Bold);
    mark.setForeground(palette().color(QPalette::HighlightedText));
    mark.setBackground(palette().color(QPalette::Highlight));
    fillCalendar_->setDateTextFormat(markedFillDate_, mark);
    fillCalendar_->setSelectedDate(markedFillDate_);
    // Turns the calendar to the marked month so the day is in view.
    fillCalendar_->setCurrentPage(markedFillDate_.year(), markedFillDate_.month());
}

void TStatusPage::ClockTick(const QDateTime& now) {
    // All four texts come from the stored status, its read time and the given time; the page keeps
    // no running clock of its own.
    const auto r = workflows::LoggerTimerTimer(status_, readAt_, now, fromSavedFile_);
    for (const auto& [key, text] : {std::pair{QStringLiteral("LoggerTime"), r.LoggerTime},
                                    std::pair{QStringLiteral("LoggerDate"), r.LoggerDate}}) {
        // A row whose status text is "Clock Reset" keeps that text instead of being overwritten on
        // every tick.
        if (const TStatusItem* item = status_.Item(key); item && item->Text == "Clock Reset") continue;
        if (auto it = values_.find(key); it != values_.end()) it->second->setText(text);
    }
    computerTime_->setText(r.ComputerTime);
    computerDate_->setText(r.ComputerDate);
}

void TStatusPage::BlinkTick() {
    // Counts ticks since the last ShowStatus; the count picks the phase that BlinkPhaseText
    // returns.
    ++blinkTick_;
    for (const auto& item : status_.Items) {
        if (item.BlinkText.isEmpty()) continue;
        // Blinking texts are shown red whatever the item's own colour.
        ShowItem(item, workflows::BlinkPhaseText(item, blinkTick_), TStatusColour::Red);
    }
}

// Looks up with find, so an unknown key returns nullptr without adding an entry to the map.
QLabel* TStatusPage::ValueLabel(const QString& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : it->second;
}

QProgressBar* TStatusPage::Gauge(const QString& key) const {
    auto it = gauges_.find(key);
    return it == gauges_.end() ? nullptr : it->second;
}

// An unknown key gives an empty string. A label that has never been coloured, or has an empty
// class, reads as "default".
QString TStatusPage::ColourClass(const QString& key) const {
    const QLabel* label = ValueLabel(key);
    if (!label) return {};
    const QString c = label->property("colourClass").toString();
    return c.isEmpty() ? QStringLiteral("default") : c;
}

}  // namespace tarvik::gui

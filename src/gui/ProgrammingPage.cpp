/*
 * Edits the choices used to program a data logger and moves them between the widgets and a
 * workflows::TProgrammingChoices. Choices() reads the widgets; SetChoices() fills them. The chosen
 * model decides what is offered: ApplyModel asks workflows::SetLoggerType for the model's lists
 * and features, then refills and shows or hides controls. ApplyRules enables, hides or mirrors the
 * controls that depend on other controls and on busy_. Logger work (program, read, send a file)
 * runs as jobs through actions_.Run. Config files are loaded and saved locally. A delayed start
 * and the fill-time calculation are handed out through signals. Arrays indexed by channel,
 * accumulator or scale start at 1; slot 0 is never filled here.
 */
#include "ProgrammingPage.h"

#include "GuiOperator.h"

#include "workflows/FillTime.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tarvik::gui {

using workflows::TLoggerModelChoice;
using workflows::TProgrammingChoices;
using reporting::TMessageKind;

namespace {

// The order matches the model combo's items, so a combo index is also an index into this array.
// SetChoices maps a model back to its index by searching here.
const TLoggerModelChoice kModels[] = {TLoggerModelChoice::FirstGeneration,
                                      TLoggerModelChoice::FirstGenerationExtendedDelay, TLoggerModelChoice::RB,
                                      TLoggerModelChoice::VD};

void SelectText(QComboBox* box, const QString& text) {
    // If the text is not offered, the current selection is left unchanged.
    const int i = box->findText(text);
    if (i >= 0) box->setCurrentIndex(i);
}

// Refills a list, keeping the chosen text when it is still offered.
void Refill(QComboBox* box, const QStringList& items) {
    const QString was = box->currentText();
    // Signals are blocked while the list is rebuilt, so ApplyRules does not run for each step. If
    // the old text is gone, the first item is chosen; a kept "Timed" stays chosen.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    const int i = box->findText(was);
    box->setCurrentIndex(i >= 0 ? i : 0);
}

QString DatFilter() {
    // Uses the same "description|pattern" form as the other filters passed to the operator's file
    // dialogs.
    return "Datalogger Configuration Files (*.dat)|*.dat";
}

}  // namespace

template <class W>
W* TProgrammingPage::Named(W* w, const QString& caption) {
    w->setAccessibleName(QString(caption).remove('&').trimmed());
    w->setObjectName(caption);
    return w;
}

// Builds every group inside a scrolling grid with the action buttons above it, wires the change
// handlers, and then loads the choices of a new configuration.
TProgrammingPage::TProgrammingPage(TLoggerActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("ProgrammingPage");
    auto* inner = new QWidget;
    auto* grid = new QGridLayout(inner);

    // Logger
    auto* loggerBox = new QGroupBox(tr("Logger"));
    auto* loggerForm = new QFormLayout(loggerBox);
    model_ = Named(new QComboBox, tr("Logger model:"));
    model_->addItems({tr("Gen. 1"), tr("Gen. 1 with extended delay"), tr("RB"), tr("VD")});
    number_ = Named(new QSpinBox, tr("Logger number:"));
    // The same 1 to 255 range is checked by hand for the separate send-number field.
    number_->setRange(1, 255);
    description_ = Named(new QLineEdit, tr("Description:"));
    description_->setMaxLength(11);
    loggerForm->addRow(tr("Logger model:"), model_);
    loggerForm->addRow(tr("Logger number:"), number_);
    loggerForm->addRow(tr("Description:"), description_);
    fileLabel_ = new QLabel;
    fileLabel_->setObjectName("ConfigFileLabel");
    fileLabel_->setAccessibleName(tr("Configuration file"));
    loggerForm->addRow(tr("Configuration file:"), fileLabel_);
    grid->addWidget(loggerBox, 0, 0);

    // Analog channels
    auto* channelBox = new QGroupBox(tr("Analog channels"));
    auto* channelGrid = new QGridLayout(channelBox);
    // Eight to a row, as the scales below and the logger's banks go: thirteen made the page wider than
    // the window and cut the last column off.
    constexpr int kPerRow = 8;
    // Rounds the channel count up to whole rows of eight: 9 channels would need (9 + 7) / 8 = 2
    // rows.
    constexpr int kChannelRows = (link::kMaxChannels + kPerRow - 1) / kPerRow;
    channelGrid->addWidget(new QLabel(tr("Enabled / disabled:")), 0, 0, 1, kPerRow);
    for (int ch = 1; ch <= link::kMaxChannels; ++ch) {
        auto* box = Named(new QCheckBox(QString::number(ch)), tr("Enabled / disabled:") + " " + QString::number(ch));
        channels_[static_cast<std::size_t>(ch)] = box;
        // Channel 9 lands in grid row 2, column 0, the start of the second row of check boxes.
        channelGrid->addWidget(box, 1 + (ch - 1) / kPerRow, (ch - 1) % kPerRow);
    }
    scale25Label_ = new QLabel(tr("2.5 Volt Scale:"));
    scale50Label_ = new QLabel(tr("5.0 Volt Scale:"));
    channelGrid->addWidget(scale25Label_, kChannelRows + 1, 0, 1, 4);
    channelGrid->addWidget(scale50Label_, kChannelRows + 3, 0, 1, 4);
    // Only channels 1 to 8 get a scale choice. Each pair sits in its own QButtonGroup, so exactly
    // one of 2.5 V and 5.0 V is checked, with 2.5 V checked at the start.
    for (int ch = 1; ch <= 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        scale25_[i] = Named(new QRadioButton(QString::number(ch)), tr("2.5 Volt Scale:") + " " + QString::number(ch));
        scale50_[i] = Named(new QRadioButton(QString::number(ch)), tr("5.0 Volt Scale:") + " " + QString::number(ch));
        auto* group = new QButtonGroup(this);
        group->addButton(scale25_[i]);
        group->addButton(scale50_[i]);
        scale25_[i]->setChecked(true);
        channelGrid->addWidget(scale25_[i], kChannelRows + 2, ch - 1);
        channelGrid->addWidget(scale50_[i], kChannelRows + 4, ch - 1);
    }
    multiplexor_ = Named(new QCheckBox(tr("Multiplexor On")), tr("Multiplexor On"));
    channelGrid->addWidget(multiplexor_, kChannelRows + 5, 0, 1, 4);
    // The box is as tall as the two boxes beside it: the room left over goes below the channels, not
    // between the caption and its check boxes.
    channelGrid->setRowStretch(kChannelRows + 6, 1);
    // Spans grid rows 0 and 1, beside both the Logger box and the inputs box.
    grid->addWidget(channelBox, 0, 1, 2, 1);

    // Strobe, accumulators and parallels
    auto* inputsBox = new QGroupBox(tr("Strobe, accumulators and parallels"));
    auto* inputsGrid = new QGridLayout(inputsBox);
    strobe_ = Named(new QCheckBox(tr("Strobe On")), tr("Strobe On"));
    strobeRange_ = Named(new QComboBox, tr("Strobe range:"));
    // These texts are stored as they are in the choices, and SetChoices selects them by text.
    strobeRange_->addItems({"0-99", "0-9999", "Total"});
    inputsGrid->addWidget(strobe_, 0, 0, 1, 2);
    inputsGrid->addWidget(new QLabel(tr("Strobe range:")), 0, 2, 1, 2);
    inputsGrid->addWidget(strobeRange_, 0, 4, 1, 4);
    inputsGrid->addWidget(new QLabel(tr("Accumulators:")), 1, 0, 1, 8);
    for (int a = 1; a <= 8; ++a) {
        accums_[static_cast<std::size_t>(a)] =
            Named(new QCheckBox(QString::number(a)), tr("Accumulators:") + " " + QString::number(a));
        inputsGrid->addWidget(accums_[static_cast<std::size_t>(a)], 2, a - 1);
    }
    parallels_ = Named(new QCheckBox(tr("Parallels Enabled")), tr("Parallels Enabled"));
    parallelsMux_ = Named(new QCheckBox(tr("Parallels Multiplexed")), tr("Parallels Multiplexed"));
    inputsGrid->addWidget(parallels_, 3, 0, 1, 4);
    inputsGrid->addWidget(parallelsMux_, 3, 4, 1, 4);
    grid->addWidget(inputsBox, 1, 0);

    // Recording
    auto* recordingBox = new QGroupBox(tr("Recording"));
    auto* recordingForm = new QFormLayout(recordingBox);
    mode_ = Named(new QComboBox, tr("Recording mode:"));
    recordingForm->addRow(tr("Recording mode:"), mode_);
    auto* rate = new QHBoxLayout;
    hours_ = Named(new QSpinBox, tr("Hours:"));
    // Each field is limited on its own. Whether the combination is a rate the logger accepts is
    // checked only for a delayed start, by SampleRateIsValid.
    hours_->setRange(0, 24);
    minutes_ = Named(new QSpinBox, tr("Minutes:"));
    minutes_->setRange(0, 59);
    seconds_ = Named(new QSpinBox, tr("Seconds:"));
    seconds_->setRange(0, 59);
    rate->addWidget(new QLabel(tr("Hours:")));
    rate->addWidget(hours_);
    rate->addWidget(new QLabel(tr("Minutes:")));
    rate->addWidget(minutes_);
    rate->addWidget(new QLabel(tr("Seconds:")));
    rate->addWidget(seconds_);
    recordingForm->addRow(tr("Sample rate:"), rate);
    double_ = Named(new QCheckBox(tr("Double ")), tr("Double "));
    recordingForm->addRow(tr("Precision:"), double_);
    warmUp_ = Named(new QComboBox, tr("Warm up:"));
    recordingForm->addRow(tr("Warm up:"), warmUp_);
    start_ = Named(new QComboBox, tr("Start:"));
    // ProgramLogger compares the start text literally with "After delay".
    start_->addItems({"Now", "After delay", "After exception"});
    recordingForm->addRow(tr("Start:"), start_);
    stopWhenFull_ = Named(new QCheckBox(tr("Stop when full")), tr("Stop when full"));
    powerSwitcher_ = Named(new QCheckBox(tr("Power switcher enabled")), tr("Power switcher enabled"));
    booster_ = Named(new QCheckBox(tr("Voltage booster enabled")), tr("Voltage booster enabled"));
    alert_ = Named(new QCheckBox(tr("Alert")), tr("Alert"));
    recordingForm->addRow(stopWhenFull_);
    recordingForm->addRow(powerSwitcher_);
    recordingForm->addRow(booster_);
    recordingForm->addRow(alert_);
    grid->addWidget(recordingBox, 2, 0);

    // Exceptions
    exceptionGroup_ = new QGroupBox(tr("Exception"));
    auto* exceptionGrid = new QGridLayout(exceptionGroup_);
    analogExcept_ = Named(new QCheckBox(tr("Analog")), tr("Analog"));
    parallelExcept_ = Named(new QCheckBox(tr("Parallel")), tr("Parallel"));
    strobeExcept_ = Named(new QCheckBox(tr("Strobe")), tr("Strobe"));
    exceptionGrid->addWidget(analogExcept_, 0, 0, 1, 3);
    exceptionGrid->addWidget(parallelExcept_, 0, 3, 1, 3);
    exceptionGrid->addWidget(strobeExcept_, 0, 6, 1, 3);
    exceptionGrid->addWidget(new QLabel(tr("Exception channels:")), 1, 0, 1, kPerRow);
    for (int ch = 1; ch <= link::kMaxChannels; ++ch) {
        auto* box =
            Named(new QCheckBox(QString::number(ch)), tr("Exception channels:") + " " + QString::number(ch));
        exceptChannels_[static_cast<std::size_t>(ch)] = box;
        exceptionGrid->addWidget(box, 2 + (ch - 1) / kPerRow, (ch - 1) % kPerRow);
    }
    auto* exceptionForm = new QFormLayout;
    exceptType_ = Named(new QComboBox, tr("Type:"));
    position_ = Named(new QSpinBox, tr("Position:"));
    position_->setRange(0, 32764);
    windowSize_ = Named(new QSpinBox, tr("Size:"));
    windowSize_->setRange(0, 32764);
    exceptionForm->addRow(tr("Type:"), exceptType_);
    exceptionForm->addRow(tr("Position:"), position_);
    exceptionForm->addRow(tr("Size:"), windowSize_);
    exceptionGrid->addLayout(exceptionForm, 2 + kChannelRows, 0, 1, kPerRow);
    grid->addWidget(exceptionGroup_, 2, 1);

    // Statistics
    statistics_ = new QGroupBox(tr("Statistics"));
    auto* statsGrid = new QGridLayout(statistics_);
    const char* statCaptions[] = {QT_TR_NOOP("Min of every"), QT_TR_NOOP("Max of every"),
                                  QT_TR_NOOP("Avg of every")};
    // Pointers to the member pointers let the loop create minOn_, maxOn_ and avgOn_ in place.
    QCheckBox** statBoxes[] = {&minOn_, &maxOn_, &avgOn_};
    for (int s = 0; s < 3; ++s) {
        *statBoxes[s] = Named(new QCheckBox(tr(statCaptions[s])), tr(statCaptions[s]));
        auto* every = Named(new QSpinBox, tr(statCaptions[s]) + " " + tr("points"));
        every->setRange(0, 65535);
        auto* after = Named(new QSpinBox, tr(statCaptions[s]) + " " + tr("points after"));
        after->setRange(0, 65535);
        // The six count boxes are laid out as pairs, even for "every" and odd for "after": 0 and 1
        // for minimum, 2 and 3 for maximum, 4 and 5 for average. Choices and SetChoices use the
        // same order.
        counts_[static_cast<std::size_t>(2 * s)] = every;
        counts_[static_cast<std::size_t>(2 * s + 1)] = after;
        statsGrid->addWidget(*statBoxes[s], s, 0);
        statsGrid->addWidget(every, s, 1);
        statsGrid->addWidget(new QLabel(tr("points after")), s, 2);
        statsGrid->addWidget(after, s, 3);
        statsGrid->addWidget(new QLabel(tr("points")), s, 4);
    }
    grid->addWidget(statistics_, 3, 0);

    // Advanced
    auto* advanced = new QGroupBox(tr("Advanced"));
    auto* advancedForm = new QFormLayout(advanced);
    // This is free text with a default of "1"; SendProgramFile checks it before sending.
    sendNumber_ = Named(new QLineEdit("1"), tr("Send logger number:"));
    sendDescription_ = Named(new QLineEdit, tr("Send description:"));
    sendDescription_->setMaxLength(11);
    sendRestart_ = Named(new QCheckBox(tr("Restart after sending")), tr("Restart after sending"));
    sendRestart_->setChecked(true);
    send_ = Named(new QPushButton(tr("Send program file to logger")), tr("Send program file to logger"));
    advancedForm->addRow(tr("Send logger number:"), sendNumber_);
    advancedForm->addRow(tr("Send description:"), sendDescription_);
    advancedForm->addRow(sendRestart_);
    advancedForm->addRow(send_);
    grid->addWidget(advanced, 3, 1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    auto* buttons = new QHBoxLayout;
    program_ = Named(new QPushButton(tr("P&rogram Logger")), tr("P&rogram Logger"));
    read_ = Named(new QPushButton(tr("Read From Logger")), tr("Read From Logger"));
    load_ = Named(new QPushButton(tr("Load Config")), tr("Load Config"));
    save_ = Named(new QPushButton(tr("Save Config")), tr("Save Config"));
    fillTime_ = Named(new QPushButton(tr("Fill time on restart")), tr("Fill time on restart"));
    program_->setToolTip(tr("Write these choices to the logger and restart its memory"));
    fillTime_->setToolTip(tr("How long the logger records with these choices before its memory is full"));
    for (auto* b : {program_, read_, load_, save_, fillTime_}) buttons->addWidget(b);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(scroll, 1);

    connect(program_, &QPushButton::clicked, this, &TProgrammingPage::ProgramLogger);
    connect(read_, &QPushButton::clicked, this, &TProgrammingPage::ReadFromLogger);
    connect(load_, &QPushButton::clicked, this, &TProgrammingPage::LoadConfig);
    connect(save_, &QPushButton::clicked, this, &TProgrammingPage::SaveConfig);
    connect(fillTime_, &QPushButton::clicked, this, &TProgrammingPage::FillTimeOnRestart);
    connect(send_, &QPushButton::clicked, this, &TProgrammingPage::SendProgramFile);
    // A model change goes through ApplyModel, which refills the offered lists before the rules
    // run.
    connect(model_, &QComboBox::currentIndexChanged, this, [this] { ApplyModel(); });
    for (QCheckBox* b : {multiplexor_, strobe_, parallels_, minOn_, maxOn_, avgOn_})
        connect(b, &QCheckBox::toggled, this, [this] { ApplyRules(); });
    // Only channels 1 to 8 need a handler, because under the multiplexor channels 9 to 16 only
    // copy them.
    for (int ch = 1; ch <= 8; ++ch)
        connect(channels_[static_cast<std::size_t>(ch)], &QCheckBox::toggled, this, [this] { ApplyRules(); });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { ApplyRules(); });
    connect(exceptType_, &QComboBox::currentIndexChanged, this, [this] { ApplyRules(); });

    SetChoices(workflows::LoadNewDatFile());
}

QWidget* TProgrammingPage::Control(const QString& caption) const {
    // The match is on the accessible name after stripping '&' and trimming, so a caption given
    // with or without its shortcut marker finds the same widget. The first match in findChildren
    // order is returned, or nullptr if none matches.
    const QString name = QString(caption).remove('&').trimmed();
    for (QWidget* w : findChildren<QWidget*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

void TProgrammingPage::ApplyModel() {
    // std::max guards against index -1 from an empty combo.
    const auto model = kModels[std::max(0, model_->currentIndex())];
    const workflows::TModelOffers offers = workflows::SetLoggerType(model);
    // The model is stored so ApplyRules works from the same offers that were just shown.
    shownModel_ = model;
    Refill(mode_, offers.RecordingModes);
    Refill(exceptType_, offers.ExceptionTypes);
    Refill(warmUp_, offers.WarmUpTimes);
    scale25Label_->setVisible(offers.ScaleChoice);
    scale50Label_->setVisible(offers.ScaleChoice);
    for (int ch = 1; ch <= 8; ++ch) {
        scale25_[static_cast<std::size_t>(ch)]->setVisible(offers.ScaleChoice);
        scale50_[static_cast<std::size_t>(ch)]->setVisible(offers.ScaleChoice);
    }
    multiplexor_->setVisible(offers.Multiplexor);
    statistics_->setVisible(offers.Statistics);
    ApplyRules();
}

void TProgrammingPage::ApplyRules() {
    const auto offers = workflows::SetLoggerType(shownModel_);
    const bool mux = offers.Multiplexor && multiplexor_->isChecked();
    for (int ch = 1; ch <= link::kMaxChannels; ++ch) {
        auto* box = channels_[static_cast<std::size_t>(ch)];
        // Under an offered and checked multiplexor, channels 9 to 16 are shown even past the
        // model's channel count. They are disabled and follow the first bank, so channel 12 copies
        // channel 4.
        const bool mirror = mux && ch > 8 && ch <= 16;
        box->setVisible(ch <= offers.Channels || mirror);
        // The second bank of a multiplexor records what the first does.
        box->setEnabled(!mirror);
        if (mirror) box->setChecked(channels_[static_cast<std::size_t>(ch - 8)]->isChecked());
        exceptChannels_[static_cast<std::size_t>(ch)]->setVisible(ch <= offers.Channels || mirror);
    }
    strobeRange_->setEnabled(strobe_->isChecked());
    parallelsMux_->setEnabled(parallels_->isChecked());
    // These are literal text comparisons, so they depend on the exact texts SetLoggerType offers
    // for modes and exception types.
    exceptionGroup_->setEnabled(mode_->currentText() != "Timed");
    const QString type = exceptType_->currentText();
    position_->setEnabled(type != "None");
    windowSize_->setEnabled(type == "Tracking Window" || type == "Fixed Window");
    const QCheckBox* on[] = {minOn_, maxOn_, avgOn_};
    for (int s = 0; s < 3; ++s) {
        counts_[static_cast<std::size_t>(2 * s)]->setEnabled(on[s]->isChecked());
        counts_[static_cast<std::size_t>(2 * s + 1)]->setEnabled(on[s]->isChecked());
    }
    // Busy disables only the three logger actions; Load, Save and Fill time stay enabled.
    program_->setEnabled(!busy_);
    read_->setEnabled(!busy_);
    send_->setEnabled(!busy_);
}

void TProgrammingPage::SetBusy(bool busy) {
    busy_ = busy;
    ApplyRules();
}

TProgrammingChoices TProgrammingPage::Choices() const {
    TProgrammingChoices c;
    c.Model = kModels[std::max(0, model_->currentIndex())];
    c.LoggerNumber = number_->value();
    c.Description = description_->text();
    const int channels = workflows::SetLoggerType(c.Model).Channels;
    for (int ch = 1; ch <= link::kMaxChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        // Channels past the model's channel count are stored as off even when checked, which
        // includes mirrored channels 9 to 16 on an 8-channel model. Exception channels are stored
        // as checked, whether shown or not.
        c.ChannelEnabled[i] = ch <= channels && channels_[i]->isChecked();
        c.ExceptionChannels[i] = exceptChannels_[i]->isChecked();
    }
    for (int ch = 1; ch <= 8; ++ch)
        c.FiveVoltScale[static_cast<std::size_t>(ch)] = scale50_[static_cast<std::size_t>(ch)]->isChecked();
    c.Multiplexor = multiplexor_->isChecked();
    c.StrobeOn = strobe_->isChecked();
    c.StrobeRange = strobeRange_->currentText();
    for (int a = 1; a <= 8; ++a) c.Accumulators[static_cast<std::size_t>(a)] = accums_[static_cast<std::size_t>(a)]->isChecked();
    c.ParallelsEnabled = parallels_->isChecked();
    c.ParallelsMultiplexed = parallelsMux_->isChecked();
    c.RecordingMode = mode_->currentText();
    c.AnalogException = analogExcept_->isChecked();
    c.ParallelException = parallelExcept_->isChecked();
    c.StrobeException = strobeExcept_->isChecked();
    c.ExceptionType = exceptType_->currentText();
    c.ExceptionPosition = position_->value();
    c.WindowSize = windowSize_->value();
    c.StopWhenFull = stopWhenFull_->isChecked();
    c.Start = start_->currentText();
    c.PowerSwitcherEnabled = powerSwitcher_->isChecked();
    c.VoltageBoosterEnabled = booster_->isChecked();
    c.Alert = alert_->isChecked();
    c.Hours = hours_->value();
    c.Minutes = minutes_->value();
    c.Seconds = seconds_->value();
    c.DoublePrecision = double_->isChecked();
    c.MinOn = minOn_->isChecked();
    c.MaxOn = maxOn_->isChecked();
    c.AvgOn = avgOn_->isChecked();
    c.MinEvery = counts_[0]->value();
    c.MinAfter = counts_[1]->value();
    c.MaxEvery = counts_[2]->value();
    c.MaxAfter = counts_[3]->value();
    c.AvgEvery = counts_[4]->value();
    c.AvgAfter = counts_[5]->value();
    c.WarmUp = warmUp_->currentText();
    c.ConfigFileName = configFile_;
    return c;
}

void TProgrammingPage::SetChoices(const TProgrammingChoices& c) {
    // A model not in kModels makes find return the end, index 4, which falls back to the first
    // model.
    const int modelIndex = static_cast<int>(std::find(std::begin(kModels), std::end(kModels), c.Model) - kModels);
    {
        // The model is set with signals blocked, and ApplyModel is then called once. The lists
        // must be refilled for this model before SelectText looks for the stored texts below.
        const QSignalBlocker block(model_);
        model_->setCurrentIndex(modelIndex < 4 ? modelIndex : 0);
    }
    ApplyModel();
    number_->setValue(c.LoggerNumber);
    description_->setText(c.Description);
    for (int ch = 1; ch <= link::kMaxChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        // Each change fires ApplyRules with the multiplexor state of that moment. Once the
        // multiplexor is set below, a checked one overwrites channels 9 to 16 with the first bank.
        channels_[i]->setChecked(c.ChannelEnabled[i]);
        exceptChannels_[i]->setChecked(c.ExceptionChannels[i]);
    }
    for (int ch = 1; ch <= 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        (c.FiveVoltScale[i] ? scale50_[i] : scale25_[i])->setChecked(true);
    }
    multiplexor_->setChecked(c.Multiplexor);
    strobe_->setChecked(c.StrobeOn);
    SelectText(strobeRange_, c.StrobeRange);
    for (int a = 1; a <= 8; ++a) accums_[static_cast<std::size_t>(a)]->setChecked(c.Accumulators[static_cast<std::size_t>(a)]);
    parallels_->setChecked(c.ParallelsEnabled);
    parallelsMux_->setChecked(c.ParallelsMultiplexed);
    // A stored text that the model does not offer leaves Refill's choice in place.
    SelectText(mode_, c.RecordingMode);
    analogExcept_->setChecked(c.AnalogException);
    parallelExcept_->setChecked(c.ParallelException);
    strobeExcept_->setChecked(c.StrobeException);
    SelectText(exceptType_, c.ExceptionType);
    position_->setValue(c.ExceptionPosition);
    windowSize_->setValue(c.WindowSize);
    stopWhenFull_->setChecked(c.StopWhenFull);
    SelectText(start_, c.Start);
    powerSwitcher_->setChecked(c.PowerSwitcherEnabled);
    booster_->setChecked(c.VoltageBoosterEnabled);
    alert_->setChecked(c.Alert);
    hours_->setValue(c.Hours);
    minutes_->setValue(c.Minutes);
    seconds_->setValue(c.Seconds);
    double_->setChecked(c.DoublePrecision);
    minOn_->setChecked(c.MinOn);
    maxOn_->setChecked(c.MaxOn);
    avgOn_->setChecked(c.AvgOn);
    const int counts[] = {c.MinEvery, c.MinAfter, c.MaxEvery, c.MaxAfter, c.AvgEvery, c.AvgAfter};
    for (std::size_t k = 0; k < 6; ++k) counts_[k]->setValue(counts[k]);
    SelectText(warmUp_, c.WarmUp);
    configFile_ = c.ConfigFileName;
    fileLabel_->setText(QFileInfo(configFile_).fileName());
    // A final pass settles enabling and mirroring after every widget has its value.
    ApplyRules();
}

void TProgrammingPage::ProgramLogger() {
    if (!actions_.CanRun()) return;
    const TProgrammingChoices c = Choices();
    // A delayed start is not programmed here. The rate is checked first, and the choices are then
    // handed to whoever handles delayedStartRequested.
    if (c.Start == "After delay") {
        // The clock dialog programs with the start time; a rate the logger cannot take is refused before it.
        if (!workflows::SampleRateIsValid(c.Hours, c.Minutes, c.Seconds)) {
            if (actions_.Operator)
                actions_.Operator->ShowMessage(
                    TMessageKind::Error,
                    tr("The sample rate is not valid please enter a valid sample rate and try again"));
            return;
        }
        emit delayedStartRequested(c);
        return;
    }
    actions_.Run(
        "program", "Programing logger", TLoggerActions::ConnectAndDisconnect,
        [c](TLinkParts& p) {
            auto ctx = p.Context();
            // The job captures a copy of the choices taken on the GUI thread.
            return workflows::ProgramLoggerAction(ctx, c);
        },
        [this](bool ok) { emit resultShown(ok ? tr("Logger programmed") : tr("The logger was not programmed")); });
}

void TProgrammingPage::ReadFromLogger() {
    if (!actions_.CanRun()) return;
    // The shared choices start as the current ones, so the job begins from what the page shows.
    // The same object is passed to the completion callback, which reads it after the job.
    auto read = std::make_shared<TProgrammingChoices>(Choices());
    actions_.Run(
        "read configuration", nullptr, TLoggerActions::ConnectAndDisconnect,
        [read](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::ReadFromLogger(ctx, *read);
        },
        [this, read](bool ok) {
            // Failures are silent: the page keeps what it showed.
            if (ok) SetChoices(*read);
            emit resultShown(ok ? tr("Configuration read") : tr("The configuration could not be read"));
        });
}

void TProgrammingPage::LoadConfig() {
    if (!actions_.Operator) return;
    // The DAT folder is only proposed here, not created, unlike in SaveConfig.
    const QString folder = actions_.ProjectPath ? actions_.ProjectPath() + "/DAT" : QString();
    const auto file =
        actions_.Operator->ChooseOpenFile(tr("Choose a file to send to the datalogger"), folder,
                                          DatFilter() + "|Corbelle Configuration Files (*.?\?\?)|*.?\?\?");
    if (!file) return;
    TProgrammingChoices c = Choices();
    QString error;
    // Loading fills a copy of the current choices, so on failure the page is left unchanged.
    if (!workflows::LoadConfigFile(*file, c, &error)) {
        actions_.Operator->ShowMessage(TMessageKind::Error, error);
        return;
    }
    SetChoices(c);
    emit resultShown(tr("Loaded %1").arg(QFileInfo(*file).fileName()));
}

void TProgrammingPage::SaveConfig() {
    if (!actions_.Operator) return;
    const QString folder = actions_.ProjectPath ? actions_.ProjectPath() + "/DAT" : QString();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    const auto file = actions_.Operator->ChooseSaveFile(tr("Save dat file as"), folder, "my.dat", DatFilter());
    if (!file) return;
    QString name = *file;
    // A bare name gets ".dat": "site" becomes "site.dat", while "site.txt" is kept as given.
    if (QFileInfo(name).suffix().isEmpty()) name += ".dat";
    TProgrammingChoices c = Choices();
    QString error;
    if (!workflows::SaveConfigFile(name, c, &error)) {
        actions_.Operator->ShowMessage(TMessageKind::Error, error);
        return;
    }
    // The page's file name changes only after the file was written.
    configFile_ = name;
    fileLabel_->setText(QFileInfo(name).fileName());
    emit resultShown(tr("Saved %1").arg(QFileInfo(name).fileName()));
}

void TProgrammingPage::SendProgramFile() {
    if (!actions_.Operator || !actions_.CanRun()) return;
    bool numeric = false;
    // Empty or non-numeric text fails the conversion, and "0" or "256" fail the range check; each
    // case shows the same message.
    const int number = sendNumber_->text().trimmed().toInt(&numeric);
    if (!numeric || number < 1 || number > 255) {
        actions_.Operator->ShowMessage(TMessageKind::Error, tr("Logger number must be between 1 and 255"));
        return;
    }
    const QString folder = actions_.ProjectPath ? actions_.ProjectPath() + "/DAT" : QString();
    const auto file =
        actions_.Operator->ChooseOpenFile(tr("Choose a file to send to the datalogger"), folder, DatFilter());
    if (!file) return;
    const QString description = sendDescription_->text();
    const bool restart = sendRestart_->isChecked();
    const QString name = *file;
    actions_.Run(
        "send program file", "Programing logger", TLoggerActions::ConnectAndDisconnect,
        [=](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::SendProgramFile(ctx, name, number, description, restart);
        },
        [this](bool ok) { emit resultShown(ok ? tr("Program file sent") : tr("The program file was not sent")); });
}

void TProgrammingPage::FillTimeOnRestart() {
    // Works from the current choices alone, without a connection or a busy check. Only timed
    // recording has a fill time; any other mode gets an information message.
    const link::TDecodedLoggerHeader header = workflows::QKLoadProgrammingTabToDecodedHeader(Choices());
    if (header.RecordingMode != link::rmTimed) {
        if (actions_.Operator)
            actions_.Operator->ShowMessage(
                TMessageKind::Information,
                tr("Fill time can not be calculated on data loggers recording in exception mode."));
        return;
    }
    emit fillTimeRequested(header);
}

}  // namespace tarvik::gui

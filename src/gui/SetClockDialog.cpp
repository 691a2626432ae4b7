/*
 * A dialog that reads the logger's clock once as a job, then shows both clocks ticking each
 * second, and on "Set" runs a second job that either programs the logger with a delayed start or
 * sets its clock. The read result goes into a shared struct that the work and completion lambdas
 * both hold, so it is still alive when the completion handler uses it. Set stays disabled until a
 * read job succeeds. A failed read closes the dialog. Each Set outcome is reported through
 * resultShown, and the dialog is then closed as accepted or rejected.
 */
#include "SetClockDialog.h"

#include "workflows/LoggerOperations.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tarvik::gui {

// When `programming` holds choices, the "Next recording at" group is shown and Set programs the
// logger instead of only setting its clock.
TSetClockDialog::TSetClockDialog(TLoggerActions actions, std::optional<workflows::TProgrammingChoices> programming,
                                 QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)), programming_(std::move(programming)) {
    setObjectName("SetClockDialog");
    setWindowTitle(tr("Set Datalogger Clock"));
    auto* loggerBox = new QGroupBox(tr("Datalogger clock"));
    auto* loggerForm = new QFormLayout(loggerBox);
    loggerDateLabel_ = new QLabel("--/--/--");
    loggerTimeLabel_ = new QLabel("--:--:--");
    loggerDateLabel_->setAccessibleName(tr("Logger date:"));
    loggerTimeLabel_->setAccessibleName(tr("Logger time:"));
    loggerForm->addRow(tr("Logger date:"), loggerDateLabel_);
    loggerForm->addRow(tr("Logger time:"), loggerTimeLabel_);

    auto* setBox = new QGroupBox(tr("Set the clock to"));
    auto* setForm = new QFormLayout(setBox);
    synch_ = new QCheckBox(tr("Synch with CPU clock"));
    synch_->setAccessibleName(synch_->text());
    synch_->setChecked(true);
    date_ = new QDateEdit;
    date_->setDisplayFormat("MM/dd/yyyy");
    date_->setAccessibleName(tr("Date:"));
    date_->setCalendarPopup(true);
    time_ = new QTimeEdit;
    time_->setDisplayFormat("HH:mm:ss");
    time_->setAccessibleName(tr("Time:"));
    setForm->addRow(synch_);
    setForm->addRow(tr("Date:"), date_);
    setForm->addRow(tr("Time:"), time_);

    nextGroup_ = new QGroupBox(tr("Next recording at:"));
    auto* nextForm = new QFormLayout(nextGroup_);
    next_ = new QTimeEdit;
    next_->setDisplayFormat("HH:mm:ss");
    next_->setAccessibleName(tr("Next recording at:"));
    next_->setTime(workflows::NextRecordingPreset(QTime::currentTime()));
    nextForm->addRow(tr("Time:"), next_);
    nextGroup_->setVisible(programming_.has_value());

    auto* buttons = new QDialogButtonBox;
    set_ = buttons->addButton(tr("Set"), QDialogButtonBox::AcceptRole);
    set_->setAccessibleName(tr("Set"));
    set_->setEnabled(false);  // until the logger's clock was read
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(cancel->text().remove('&'));
    connect(set_, &QPushButton::clicked, this, &TSetClockDialog::Set);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(loggerBox);
    layout->addWidget(setBox);
    layout->addWidget(nextGroup_);
    layout->addWidget(buttons);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    // Each timeout passes the current computer time to Tick. The logger clock is not read again;
    // Tick advances it locally.
    connect(timer_, &QTimer::timeout, this, [this] { Tick(QDateTime::currentDateTime()); });
    connect(synch_, &QCheckBox::toggled, this, &TSetClockDialog::FollowComputerClock);
    // The toggled signal fires only on a change, so the initial checked state is applied by hand
    // here.
    FollowComputerClock(true);
    timer_->start();
}

// While following the computer clock, the edits are read-only. Turning it on jumps to the current
// time at once. Turning it off keeps the last shown value as an editable starting point.
void TSetClockDialog::FollowComputerClock(bool on) {
    date_->setReadOnly(on);
    time_->setReadOnly(on);
    if (on) {
        const QDateTime now = QDateTime::currentDateTime();
        date_->setDate(now.date());
        time_->setTime(now.time());
    }
}

// The logger clock moves on by one second per tick after a valid read. For example, a reading of
// 12:00:00 shows 12:00:03 after three ticks.
void TSetClockDialog::Tick(const QDateTime& now) {
    if (synch_->isChecked()) {
        date_->setDate(now.date());
        time_->setTime(now.time());
    }
    if (clockRead_ && loggerClockValid_) {
        loggerClock_ = loggerClock_.addSecs(1);
        ShowLoggerClock();
    }
}

void TSetClockDialog::ShowLoggerClock() {
    loggerDateLabel_->setText(loggerClock_.toString("MM/dd/yy"));
    loggerTimeLabel_->setText(loggerClock_.toString("hh:mm:ss"));
}

// If no job can start, the dialog is rejected at once instead of staying open without a logger
// clock.
void TSetClockDialog::ReadClock() {
    if (!actions_.CanRun()) {
        reject();
        return;
    }
    struct TRead {
        QDateTime time;
        bool valid = false;
    };
    auto read = std::make_shared<TRead>();
    actions_.Run(
        "read clock", "Reading clock", TLoggerActions::ConnectAndDisconnect,
        [read](TLinkParts& p) {
            auto ctx = p.Context();
            link::TKanoDateTime clock{};
            // The raw clock value stays local. Only the converted time and its validity flag reach
            // the completion handler.
            return workflows::ReadClockForDialog(ctx, clock, read->time, &read->valid);
        },
        [this, read](bool ok) {
            if (!ok) {
                reject();
                return;
            }
            clockRead_ = true;
            loggerClockValid_ = read->valid;
            loggerClock_ = read->time;
            // An invalid logger clock keeps the dashed placeholders but still enables Set, so such
            // a clock can be overwritten.
            if (read->valid) ShowLoggerClock();
            set_->setEnabled(true);
        });
}

// Set is disabled while its job runs. If no job can run, the click does nothing and the button
// stays enabled.
void TSetClockDialog::Set() {
    if (!actions_.CanRun()) return;
    const QDateTime clock(date_->date(), time_->time());
    set_->setEnabled(false);
    if (programming_) {
        const workflows::TProgrammingChoices c = *programming_;
        // Programming uses the chosen date and time as the clock, with the "Next recording at"
        // time as the delayed start.
        const workflows::TDelayedStart start{clock, next_->time()};
        actions_.Run(
            "program", "Programing data logger", TLoggerActions::ConnectAndDisconnect,
            [c, start](TLinkParts& p) {
                auto ctx = p.Context();
                return workflows::ProgramLoggerAction(ctx, c, start);
            },
            [this](bool ok) {
                emit resultShown(ok ? tr("Logger programmed") : tr("The logger was not programmed"));
                // Success or failure closes the dialog, with the matching result code.
                done(ok ? Accepted : Rejected);
            });
        return;
    }
    actions_.Run(
        "set clock", "Setting the clock", TLoggerActions::ConnectAndDisconnect,
        [clock](TLinkParts& p) {
            auto ctx = p.Context();
            // The clock command is sent after a first-generation logger's ready star, which a second-generation
            // one never sends: the generation is found first, as the other actions find it in the header, and
            // the connection follows it.
            int generation = p.Link.Generation();
            if (!workflows::DetectLoggerGeneration(ctx, generation)) return false;
            // On a generation mismatch, the link is dropped and reconnected with selector index
            // generation − 1, so generation 1 maps to index 0.
            if (generation != p.Link.Generation()) {
                p.Owner.DisconnectIfNeeded();
                p.Owner.SetGenerationSelectorIndex(generation - 1);
                if (!p.Connect()) return false;
            }
            const bool ok = workflows::SetLoggerClock(ctx, clock);
            // When the context's Dornick() is true, the site download that follows must also
            // succeed. Otherwise the clock command alone decides the result.
            return ok && (!ctx.Dornick() || workflows::FollowWithSiteDownload(ctx, 60, 100));
        },
        [this](bool ok) {
            emit resultShown(ok ? tr("Logger clock set") : tr("The logger clock was not set"));
            done(ok ? Accepted : Rejected);
        });
}

}  // namespace tarvik::gui

#pragma once
// "Set Datalogger Clock": reads the logger's clock on opening, lets the operator follow the computer clock or
// choose a time, and sets it (the memory restarts). Opened for a delayed start it also shows "Next recording
// at:" and programs the logger with the page's choices and that start.

#include "LoggerActions.h"

#include "workflows/Programming.h"

#include <QDateTime>
#include <QDialog>

#include <optional>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTimer;

namespace tarvik::gui {

class TSetClockDialog final : public QDialog {
    Q_OBJECT
public:
    TSetClockDialog(TLoggerActions actions, std::optional<workflows::TProgrammingChoices> programming,
                    QWidget* parent = nullptr);

    // Reads the logger's clock (a job); the dialog closes when that fails or is cancelled.
    void ReadClock();

    QCheckBox* SynchButton() const { return synch_; }
    QDateEdit* DateEdit() const { return date_; }
    QTimeEdit* TimeEdit() const { return time_; }
    QTimeEdit* NextRecordingEdit() const { return next_; }
    QGroupBox* NextRecordingGroup() const { return nextGroup_; }
    QLabel* LoggerDateLabel() const { return loggerDateLabel_; }
    QLabel* LoggerTimeLabel() const { return loggerTimeLabel_; }
    QPushButton* SetButton() const { return set_; }
    bool ClockRead() const { return clockRead_; }

    // One second of the dialog's clocks (the timer calls it).
    void Tick(const QDateTime& now);

signals:
    void resultShown(const QString& text);

private:
    void Set();
    void ShowLoggerClock();
    void FollowComputerClock(bool on);

    TLoggerActions actions_;
    std::optional<workflows::TProgrammingChoices> programming_;
    QDateTime loggerClock_{};
    bool loggerClockValid_ = false;
    bool clockRead_ = false;
    QCheckBox* synch_ = nullptr;
    QDateEdit* date_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QTimeEdit* next_ = nullptr;
    QGroupBox* nextGroup_ = nullptr;
    QLabel* loggerDateLabel_ = nullptr;
    QLabel* loggerTimeLabel_ = nullptr;
    QPushButton* set_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace tarvik::gui

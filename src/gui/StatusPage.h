#pragma once
// The configuration/status page: shows a logger status model as it is (texts, colour classes, gauges), lets
// the battery warnings blink and advances the clocks every second. Reading the logger is a job the window
// runs on the link thread; the page only asks for it.

#include "workflows/LoggerStatus.h"

#include <QDateTime>
#include <QWidget>

#include <map>

class QCalendarWidget;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarvik::gui {

class TStatusPage final : public QWidget {
    Q_OBJECT
public:
    explicit TStatusPage(QWidget* parent = nullptr);

    // Shows a status read at `readAt`; a status from a saved site file keeps its clock still.
    // `savedFile` names the file a saved status came from; the page says where what it shows came from.
    void ShowStatus(const workflows::TLoggerStatus& status, const QDateTime& readAt, bool fromSavedFile,
                    const QString& savedFile = {});
    QLabel* SourceLabel() const { return source_; }
    const workflows::TLoggerStatus& Status() const { return status_; }

    // The value shown for an item key (tests and the window's own checks).
    QLabel* ValueLabel(const QString& key) const;
    QProgressBar* Gauge(const QString& key) const;
    QLabel* ComputerTimeLabel() const { return computerTime_; }
    QGroupBox* ClockGroup() const { return clockGroup_; }
    QPushButton* ReadButton() const { return read_; }
    // "Read setu&p from logger": the first generation's button for the same read.
    QPushButton* ReadSetupButton() const { return readSetup_; }
    // The day the memory fills, marked; hidden while the fill items read "N/A" or "Logger is full".
    QCalendarWidget* FillCalendar() const { return fillCalendar_; }
    // The generation chosen in the window: the first generation's button shows only for it.
    void SetFirstGeneration(bool firstGeneration);
    // The colour class an item shows now ("default", "green", "yellow", "red").
    QString ColourClass(const QString& key) const;

    // One tick of the clock refresh and of the battery blink (the timers call them).
    void ClockTick(const QDateTime& now);
    void BlinkTick();

signals:
    // "Read From Logger".
    void readRequested();

private:
    void ShowItem(const workflows::TStatusItem& item, const QString& text, workflows::TStatusColour colour);
    void ShowFillDate();

    workflows::TLoggerStatus status_;
    QDateTime readAt_;
    bool fromSavedFile_ = false;
    qint64 blinkTick_ = 0;
    std::map<QString, QLabel*> values_;
    std::map<QString, QLabel*> captions_;
    std::map<QString, QProgressBar*> gauges_;
    QLabel* computerTime_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* computerDate_ = nullptr;
    QGroupBox* clockGroup_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* readSetup_ = nullptr;
    QCalendarWidget* fillCalendar_ = nullptr;
    QDate markedFillDate_;
    QTimer* clockTimer_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
};

}  // namespace tarvik::gui

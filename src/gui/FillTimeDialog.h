#pragma once
// "Fill time on restart": how long a logger programmed with the page's choices records before its memory is
// full, for a memory size the operator picks among those the model offers.

#include "link/LoggerHeader.h"

#include <QDateTime>
#include <QDialog>

#include <map>

class QCalendarWidget;
class QLabel;
class QRadioButton;

namespace tarvik::gui {

class TFillTimeDialog final : public QDialog {
    Q_OBJECT
public:
    // `configuration`: the header built from the programming page; `logger`: the status header of the logger
    // last read (its memory size preselects the choice), or nothing.
    TFillTimeDialog(const link::TDecodedLoggerHeader& configuration, const link::TDecodedLoggerHeader* logger,
                    QWidget* parent = nullptr, QDateTime now = {});

    QRadioButton* SizeButton(const QString& text) const;
    QString ChosenSize() const;
    QLabel* DaysLabel() const { return days_; }
    QLabel* YearsLabel() const { return years_; }
    QLabel* LengthLabel() const { return length_; }
    QLabel* FillDateLabel() const { return fillDate_; }
    QCalendarWidget* Calendar() const { return calendar_; }

private:
    void Calculate(const QString& size);

    link::TDecodedLoggerHeader configuration_;
    QDateTime now_;
    std::map<QString, QRadioButton*> sizes_;
    QLabel* days_ = nullptr;
    QLabel* years_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* fillDate_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
};

}  // namespace tarvik::gui

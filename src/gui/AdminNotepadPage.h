#pragma once
// The admin notepad page of a second-generation logger: its text and, on the "Log" page, its log; read,
// written and cleared through the core's admin notepad workflow with the block sizes of the two fields.

#include "LoggerActions.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tarvik::gui {

class TAdminNotepadPage final : public QWidget {
    Q_OBJECT
public:
    explicit TAdminNotepadPage(TLoggerActions actions, QWidget* parent = nullptr);

    void ReadFromLogger();
    void WriteToLogger();
    void ClearAdminNotepad();
    void SetBusy(bool busy);

    QPlainTextEdit* TextMemo() const { return text_; }
    QPlainTextEdit* LogMemo() const { return log_; }
    QTabWidget* Tabs() const { return tabs_; }
    QSpinBox* ReadBlockSize() const { return readBlock_; }
    QSpinBox* WriteBlockSize() const { return writeBlock_; }
    QPushButton* ReadButton() const { return read_; }
    QPushButton* WriteButton() const { return write_; }
    QPushButton* ClearButton() const { return clear_; }

signals:
    void resultShown(const QString& text);

private:
    TLoggerActions actions_;
    QPlainTextEdit* text_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QSpinBox* readBlock_ = nullptr;
    QSpinBox* writeBlock_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* clear_ = nullptr;
};

}  // namespace tarvik::gui

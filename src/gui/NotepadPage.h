#pragma once
// The notepad page: the logger's notepad as free text (read, write, new, open, save as a file) and the
// sensor format kept in the logger's notepads (save, load, clear). Logger actions are jobs on the link
// thread; the text shown comes back from the workflows.

#include "LoggerActions.h"

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tarvik::gui {

class TNotepadPage final : public QWidget {
    Q_OBJECT
public:
    explicit TNotepadPage(TLoggerActions actions, QWidget* parent = nullptr);

    // A notepad read from a logger ("[Sensor Data]" when it held the sensor format: the view is then off).
    void ShowNotepad(const QStringList& lines);
    QStringList Lines() const;
    void SetBusy(bool busy);

    void ReadFromLogger();
    void WriteToLogger();
    void NewNotepad();
    void OpenNotepad();
    void SaveNotepad();
    void SaveSensorsToLogger();
    void LoadSensorsFromLogger();
    void ClearSensorsInLogger();

    QPlainTextEdit* NotepadMemo() const { return memo_; }
    QPushButton* ReadButton() const { return read_; }
    QPushButton* WriteButton() const { return write_; }
    QPushButton* SaveSensorsButton() const { return saveSensors_; }
    QPushButton* LoadSensorsButton() const { return loadSensors_; }
    QToolButton* NewButton() const { return new_; }
    QToolButton* OpenButton() const { return open_; }
    QToolButton* SaveButton() const { return save_; }

signals:
    void resultShown(const QString& text);

private:
    void ApplyRules();
    QString NoteFolder() const;

    TLoggerActions actions_;
    bool busy_ = false;
    bool sensorData_ = false;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* saveSensors_ = nullptr;
    QPushButton* loadSensors_ = nullptr;
    QToolButton* new_ = nullptr;
    QToolButton* open_ = nullptr;
    QToolButton* save_ = nullptr;
};

}  // namespace tarvik::gui

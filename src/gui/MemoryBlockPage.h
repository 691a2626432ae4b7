#pragma once
// The hidden read-memory-block page: reads a range of logger memory and shows it as a hex dump.

#include <QByteArray>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarvik::gui {

// Sixteen bytes a line: the address, the bytes in hexadecimal and their printable characters.
QString HexDump(const QByteArray& bytes, int firstAddress);

class TMemoryBlockPage final : public QWidget {
    Q_OBJECT
public:
    explicit TMemoryBlockPage(QWidget* parent = nullptr);

    // The range typed (hexadecimal, "0x" optional); false with `error` for a range that is not one.
    bool Range(int* start, int* stop, QString* error) const;
    void ShowBlock(const QByteArray& bytes, int start, const QString& failure);
    void SetBusy(bool busy);

    QLineEdit* StartEdit() const { return start_; }
    QLineEdit* StopEdit() const { return stop_; }
    QPushButton* ReadButton() const { return read_; }
    QLabel* StateLabel() const { return state_; }
    QPlainTextEdit* Dump() const { return dump_; }

signals:
    void readRequested(int start, int stop);

private:
    QLineEdit* start_;
    QLineEdit* stop_;
    QPushButton* read_;
    QLabel* state_;
    QPlainTextEdit* dump_;
};

}  // namespace tarvik::gui

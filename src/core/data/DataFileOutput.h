#pragma once
// Where the text of one data file goes while it is made: a stream in memory, or a temporary file beside
// the data file through a 64 KB buffer, renamed over the data file only when told to.

#include "data/DataFileText.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace tarvik::data {

class DataFileOutput {
public:
    // Appends to `memory`.
    explicit DataFileOutput(QByteArray& memory) : memory_(&memory) {}
    // Writes a temporary file for `fileName`.
    explicit DataFileOutput(const QString& fileName);
    ~DataFileOutput();
    DataFileOutput(const DataFileOutput&) = delete;
    DataFileOutput& operator=(const DataFileOutput&) = delete;

    // Lines are appended here; Spill() then passes a full buffer on.
    text::TextBuf& Text() { return buffer_; }
    void Spill() {
        if (buffer_.size() >= kBuffer)
            Drain();
    }
    // Bytes made so far.
    qint64 Size() const { return written_ + buffer_.size(); }

    // Everything passed on (to the stream in memory, or to the temporary file); false with a message
    // naming the file.
    bool Finish(QString& error);
    // Renames the temporary file over the data file.
    bool Commit(QString& error);
    // Removes the temporary file.
    void Cancel();

private:
    static constexpr qsizetype kBuffer = 64 * 1024;
    void Drain();

    text::TextBuf buffer_;
    QByteArray* memory_ = nullptr;
    std::unique_ptr<QSaveFile> file_;
    qint64 written_ = 0;
};

} // namespace tarvik::data

#pragma once
// Where the text of one data file goes while it is made: a stream in memory, or a temporary file beside
// the data file through 64 KB buffers, renamed over the data file only when told to. A file's full buffers
// are written on a thread of its own, so that making the text and handing it to the kernel overlap.

#include "data/DataFileText.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace tarvik::data {

class DataFileOutput {
public:
    // Appends to `memory`.
    explicit DataFileOutput(QByteArray& memory);
    // Writes a temporary file for `fileName`.
    explicit DataFileOutput(const QString& fileName);
    ~DataFileOutput();
    DataFileOutput(const DataFileOutput&) = delete;
    DataFileOutput& operator=(const DataFileOutput&) = delete;

    // Lines are appended here; Spill() then passes a full buffer on.
    text::TextBuf& Text() { return buffer_; }
    void Spill() {
        if (buffer_.size() >= kBuffer)
            Drain(true);
    }
    // Bytes made so far.
    qint64 Size() const { return written_ + buffer_.size(); }

    // Passes everything on and, for a file, starts making its data durable in the background, so that
    // several files can be closed at once; Finish() waits for it.
    void Close();
    // Everything passed on (to the stream in memory, or to the temporary file); false with a message
    // naming the file.
    bool Finish(QString& error);
    // Renames the temporary file over the data file.
    bool Commit(QString& error);
    // Removes the temporary file.
    void Cancel();

private:
    static constexpr qsizetype kBuffer = 64 * 1024;
    // `background`: a full buffer that may go to the writing thread (started on the first one).
    void Drain(bool background);
    void StopWriter(bool sync);

    struct Writer;
    text::TextBuf buffer_;
    QByteArray* memory_ = nullptr;
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<Writer> writer_; // from the first full buffer of a file on
    qint64 written_ = 0;
};

} // namespace tarvik::data

#pragma once
// The CSV copy of the PRN lines made on a thread of its own, a block of lines at a time and in order, so
// that decoding the next records and converting the last ones overlap. Memory stays bounded: a few blocks
// wait at most.

#include "data/CsvCopy.h"
#include "data/DataFileOutput.h"
#include "data/DataFileText.h"

#include <QByteArrayView>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarvik::data {

class CsvPipe {
public:
    // After the header lines are in `out`: from here on only the pipe writes to `csv` and `out` until
    // Finish() returns.
    CsvPipe(CsvConverter& csv, DataFileOutput& out) : csv_(csv), out_(out) {}
    ~CsvPipe() { Finish(); }
    CsvPipe(const CsvPipe&) = delete;
    CsvPipe& operator=(const CsvPipe&) = delete;

    // A PRN line; `fieldsAt` > 0 is where its fields begin when they may be copied without splitting.
    void Add(QByteArrayView line, qsizetype fieldsAt);
    // Converts what is left and waits for the thread.
    void Finish();

private:
    struct Block {
        text::TextBuf text;
        std::vector<std::pair<qsizetype, qsizetype>> lines; // end in `text`, fields offset
        void Clear() {
            text.clear();
            lines.clear();
        }
    };
    static constexpr qsizetype kBlock = 64 * 1024;
    static constexpr size_t kDepth = 4;

    void Convert(const Block& block);
    void Hand(Block& block);
    void Run();

    CsvConverter& csv_;
    DataFileOutput& out_;
    Block current_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<Block> queue_;
    std::vector<Block> spare_;
    bool ending_ = false;
    std::thread thread_; // from the first full block on
};

} // namespace tarvik::data

/*
 * Collects PRN lines into blocks of about kBlock bytes and turns each block into CSV on a worker
 * thread. The thread starts with the first full block; if no block ever fills, the lines are
 * converted inline. Add() fills current_, Hand() queues it for Run(), and Finish() hands over the
 * rest and joins. Blocks move between queue_ and spare_ so that their buffers are reused.
 */
#include "data/CsvPipe.h"

namespace tarvik::data {

void CsvPipe::Add(QByteArrayView line, qsizetype fieldsAt) {
    current_.text.append(line);
    // Only the line's end offset is stored; Convert() takes each line as the span from the
    // previous end.
    current_.lines.emplace_back(current_.text.size(), fieldsAt);
    if (current_.text.size() >= kBlock)
        Hand(current_);
}

void CsvPipe::Hand(Block& block) {
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kDepth; });
    queue_.emplace_back();
    // The full block leaves with its text, and a recycled spare takes its place, so current_ keeps
    // its allocated room.
    std::swap(queue_.back(), block);
    if (!spare_.empty()) {
        std::swap(block, spare_.back());
        spare_.pop_back();
    }
    work_.notify_one();
}

void CsvPipe::Finish() {
    if (!thread_.joinable()) {
        // A short file: not worth a thread.
        Convert(current_);
        current_.Clear();
        return;
    }
    if (!current_.lines.empty())
        Hand(current_);
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void CsvPipe::Convert(const Block& block) {
    qsizetype start = 0;
    int lines = 0;
    for (const auto& [end, fieldsAt] : block.lines) {
        const QByteArrayView line = block.text.view().sliced(start, end - start);
        if (fieldsAt > 0)
            csv_.Fields(line.first(fieldsAt), line.sliced(fieldsAt), out_.Text());
        else
            csv_.Line(line, out_.Text());
        start = end;
        // Spilling every 16 lines keeps the output buffer small within a 64 KiB block.
        if (++lines % 16 == 0)
            out_.Spill();
    }
    out_.Spill();
}

void CsvPipe::Run() {
    for (;;) {
        Block block;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return !queue_.empty() || ending_; });
            // Reached when ending_ is set and the queue is empty, so every block handed over is
            // converted before the thread returns.
            if (queue_.empty())
                return;
            std::swap(block, queue_.front());
            queue_.pop_front();
        }
        room_.notify_one();
        Convert(block);
        block.Clear();
        std::lock_guard lock(mutex_);
        if (spare_.size() < kDepth) {
            spare_.emplace_back();
            std::swap(spare_.back(), block);
        }
    }
}

} // namespace tarvik::data

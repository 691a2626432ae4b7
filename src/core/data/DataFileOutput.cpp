#include "data/DataFileOutput.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tarvik::data {

// The thread that writes one file's buffers in order. Only it touches the file until it is joined; at most
// a few buffers wait, so memory stays bounded however fast the text is made.
struct DataFileOutput::Writer {
    static constexpr size_t kDepth = 4;

    explicit Writer(QSaveFile& file) : file_(file), thread_([this] { Run(); }) {}
    ~Writer() { Stop(false); }

    // Takes the buffer's text and leaves an empty buffer (with room) in its place.
    void Push(text::TextBuf& buffer) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < kDepth; });
        queue_.emplace_back();
        queue_.back().swap(buffer);
        if (!spare_.empty()) {
            buffer.swap(spare_.back());
            spare_.pop_back();
        }
        work_.notify_one();
    }
    // Ends the thread once the waiting buffers are written; with `sync` the file's data are made durable
    // before it ends. Join() waits for that.
    void Stop(bool sync) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_)
                sync_ = sync;
            stopping_ = true;
        }
        work_.notify_one();
        if (!sync)
            Join();
    }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run() {
        for (;;) {
            text::TextBuf buffer;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return !queue_.empty() || stopping_; });
                if (queue_.empty())
                    break;
                buffer.swap(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            // A file that cannot be opened or written is reported by Finish() from the file's state.
            if (file_.isOpen() || file_.open(QIODevice::WriteOnly))
                file_.write(buffer.view().data(), buffer.size());
            buffer.clear();
            std::lock_guard lock(mutex_);
            if (spare_.size() < kDepth) {
                spare_.emplace_back();
                spare_.back().swap(buffer);
            }
        }
        bool sync;
        {
            std::lock_guard lock(mutex_);
            sync = sync_;
        }
        // The commit syncs again; by then there is nothing left to wait for.
        if (sync && file_.isOpen() && file_.error() == QFileDevice::NoError && file_.flush())
            ::fdatasync(file_.handle());
    }

    QSaveFile& file_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<text::TextBuf> queue_;
    std::vector<text::TextBuf> spare_;
    bool stopping_ = false;
    bool sync_ = false;
    std::thread thread_; // last: starts once everything above exists
};

DataFileOutput::DataFileOutput(QByteArray& memory) : memory_(&memory) {}

DataFileOutput::DataFileOutput(const QString& fileName) : file_(std::make_unique<QSaveFile>(fileName)) {
    // No writing straight into the data file: a failure must leave the previous one as it was.
    file_->setDirectWriteFallback(false);
}

DataFileOutput::~DataFileOutput() {
    Cancel();
}

void DataFileOutput::Drain(bool background) {
    const qsizetype n = buffer_.size();
    if (memory_) {
        memory_->append(buffer_.view());
    } else if (file_ && (background || writer_)) {
        if (n > 0) {
            if (!writer_)
                writer_ = std::make_unique<Writer>(*file_);
            writer_->Push(buffer_);
        }
    } else if (file_ && (file_->isOpen() || file_->open(QIODevice::WriteOnly))) {
        file_->write(buffer_.view().data(), n); // a failure is reported by Finish() from the file's state
    }
    buffer_.clear();
    written_ += n;
}

void DataFileOutput::StopWriter(bool sync) {
    if (!writer_)
        return;
    writer_->Stop(sync);
    writer_->Join();
    writer_.reset();
}

void DataFileOutput::Close() {
    Drain(false);
    if (writer_)
        writer_->Stop(true);
}

bool DataFileOutput::Finish(QString& error) {
    Drain(false);
    if (!file_)
        return true;
    StopWriter(true);
    if (!file_->isOpen() || file_->error() != QFileDevice::NoError || !file_->flush()) {
        error = QStringLiteral("Cannot write %1: %2").arg(file_->fileName(), file_->errorString());
        Cancel();
        return false;
    }
    return true;
}

bool DataFileOutput::Commit(QString& error) {
    if (!file_)
        return true;
    StopWriter(true);
    if (!file_->commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(file_->fileName(), file_->errorString());
        file_.reset();
        return false;
    }
    file_.reset();
    return true;
}

void DataFileOutput::Cancel() {
    StopWriter(false);
    if (!file_)
        return;
    if (file_->isOpen())
        file_->cancelWriting();
    file_.reset();
}

} // namespace tarvik::data

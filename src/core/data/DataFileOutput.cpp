#include "data/DataFileOutput.h"

namespace tarvik::data {

DataFileOutput::DataFileOutput(const QString& fileName) : file_(std::make_unique<QSaveFile>(fileName)) {
    // No writing straight into the data file: a failure must leave the previous one as it was.
    file_->setDirectWriteFallback(false);
}

DataFileOutput::~DataFileOutput() {
    Cancel();
}

void DataFileOutput::Drain() {
    const QByteArrayView bytes = buffer_.view();
    if (memory_) {
        memory_->append(bytes);
        written_ += bytes.size();
    } else if (file_ && (file_->isOpen() || file_->open(QIODevice::WriteOnly))) {
        if (file_->write(bytes.data(), bytes.size()) == bytes.size())
            written_ += bytes.size();
    } // a file that cannot be written is reported by Finish()
    buffer_.clear();
}

bool DataFileOutput::Finish(QString& error) {
    if (!file_) {
        Drain();
        return true;
    }
    Drain();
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
    if (!file_->commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(file_->fileName(), file_->errorString());
        file_.reset();
        return false;
    }
    file_.reset();
    return true;
}

void DataFileOutput::Cancel() {
    if (!file_)
        return;
    if (file_->isOpen())
        file_->cancelWriting();
    file_.reset();
}

} // namespace tarvik::data

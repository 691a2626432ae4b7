#include "data/DataFileOutput.h"

namespace tarvik::data {

DataFileOutput::DataFileOutput(const QString& fileName) : file_(std::make_unique<QSaveFile>(fileName)) {
    // No writing straight into the data file: a failure must leave the previous one as it was.
    file_->setDirectWriteFallback(false);
    buffer_.reserve(kBuffer + 4096);
}

DataFileOutput::~DataFileOutput() {
    Cancel();
}

void DataFileOutput::Drain() {
    if (!file_->isOpen() && !file_->open(QIODevice::WriteOnly))
        return; // reported by Finish()
    if (file_->write(buffer_) == buffer_.size())
        written_ += buffer_.size();
    buffer_.resize(0);
}

bool DataFileOutput::Finish(QString& error) {
    if (!file_)
        return true;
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

#pragma once
// Two connected in-memory ports, for unit tests of the link without a device.

#include "platform/BytePort.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvik::platform {

class InMemoryPort final : public BytePort {
public:
    // Creates a connected pair: what one end writes, the other end reads.
    static std::pair<std::unique_ptr<InMemoryPort>, std::unique_ptr<InMemoryPort>> CreatePair();

    QString Name() const override { return name_; }
    PortOpenStatus Open(QString* message) override;
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    bool Write(const QByteArray& data) override;
    QByteArray ReadAvailable() override;
    qint64 BytesAvailable() override;
    bool WaitForData(int timeoutMs) override;
    void FlushInput() override;
    void SetRts(bool on) override { rts_ = on; }
    int BaudRate() const override { return baud_; }
    void SetBaudRate(int baud) override { baud_ = baud; }

    // Called (on the writer's thread) with every block the other end writes to this end.
    // A scripted peer answers from here by writing back.
    void SetOnReceive(std::function<void(const QByteArray&)> handler);
    // Makes the next Open fail as if another program held the port.
    void SetBusy(bool busy) { busy_ = busy; }
    bool Rts() const { return rts_; }
    // Every block written by this end, in order.
    std::vector<QByteArray> Written() const;

private:
    struct Channel {
        std::mutex mutex;
        std::condition_variable cv;
        QByteArray data;
    };
    InMemoryPort(QString name, std::shared_ptr<Channel> in, std::shared_ptr<Channel> out);

    QString name_;
    std::shared_ptr<Channel> in_;
    std::shared_ptr<Channel> out_;
    InMemoryPort* peer_ = nullptr;
    bool open_ = true;
    bool busy_ = false;
    bool rts_ = false;
    int baud_ = 4800;
    std::function<void(const QByteArray&)> onReceive_;
    mutable std::mutex writtenMutex_;
    std::vector<QByteArray> written_;
};

}  // namespace tarvik::platform

#pragma once
// The protocol engine of a simulated logger, independent of any transport: bytes from the host go in
// through receive(), each reply leaves through the reply sink as one unit. Commands are framed here
// (command byte, arguments, XOR parity byte); models register their commands and keep their own state.

#include "SimClock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

namespace tarvik::sim {

// What happens to a well-formed command before the logger acts on it (fault injection decides).
enum class CommandFate {
    Execute,   // act on it and answer
    AskAgain,  // answer '?' without acting, as after a garbled command
    Lose,      // as if it never arrived: no action, no answer
};

class SimLogger {
public:
    using ReplySink = std::function<void(const QByteArray& reply)>;
    using FateHook = std::function<CommandFate(const QByteArray& command)>;
    using CommandObserver = std::function<void(const QByteArray& command, CommandFate fate)>;

    // Handshake bytes of the first-generation link.
    static constexpr char kReady = '*';
    static constexpr char kSendAgain = '?';
    // A command whose bytes stop arriving for this long is forgotten.
    static constexpr int64_t kCommandTimeoutMs = 1000;
    // After an unknown command byte, bytes closer together than this belong to the same rejected burst.
    static constexpr int64_t kBurstGapMs = 50;

    explicit SimLogger(const SimClock& clock);
    virtual ~SimLogger();
    SimLogger(const SimLogger&) = delete;
    SimLogger& operator=(const SimLogger&) = delete;

    void setReplySink(ReplySink sink) { replySink_ = std::move(sink); }
    void setFateHook(FateHook hook) { fateHook_ = std::move(hook); }
    void setCommandObserver(CommandObserver observer) { observer_ = std::move(observer); }

    // Bytes from the host, in arrival order.
    void receive(const QByteArray& bytes);
    // True while part of a command has been received.
    bool midCommand() const { return !pending_.isEmpty(); }

    virtual QString modelName() const = 0;
    virtual int generation() const = 0;

protected:
    // Total length of a command (parity included) judged from its first bytes: 0 while more bytes are
    // needed to tell, -1 when the bytes cannot start a valid command.
    using LengthFn = std::function<int(const QByteArray& soFar)>;
    using Handler = std::function<void(const QByteArray& command)>;

    void addCommand(uint8_t code, int fixedLength, Handler handler);
    void addCommand(uint8_t code, LengthFn length, Handler handler);

    void reply(const QByteArray& bytes);
    void ack() { reply(QByteArray(1, kReady)); }
    // Appends the parity byte and sends the record.
    void replyRecord(const QByteArray& record);

    const SimClock& clock() const { return clock_; }

    // Command bytes of this protocol family; any other byte outside a command is line noise.
    static bool IsCommandByte(uint8_t b) { return b >= 0xC0 && b <= 0xD9; }

private:
    struct Command {
        LengthFn length;
        Handler handler;
    };
    void rejectBurst();
    void dispatch(const Command& command);

    const SimClock& clock_;
    std::map<uint8_t, Command> commands_;
    ReplySink replySink_;
    FateHook fateHook_;
    CommandObserver observer_;
    QByteArray pending_;
    int64_t lastByteMs_ = 0;
    bool skippingBurst_ = false;
};

}  // namespace tarvik::sim

/*
 * Serves the simulated logger on a pseudo-terminal. start() opens the master non-blocking, opens
 * the slave itself, sets it raw, and attaches read and write notifiers to the master. Host bytes
 * read from the master leave through received(). Bytes for the host go through send() into a
 * bounded pending buffer, which writePending() drains until the master would block; the write
 * notifier is enabled only while bytes remain. listening() checks the slave's unread count to tell
 * whether a client is reading, and the notifiers exist only after start() has succeeded.
 */
#include "PtyTransport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tarvik::sim {

namespace {
// Output nobody reads is dropped beyond this, as a line without a listener would lose it.
constexpr qsizetype kMaxPendingOut = 64 * 1024;

// Reads errno at the moment it is called, so it has to run straight after the failing call, before
// anything else can change errno; the text is the given phrase, a colon and the system's message.
QString ErrnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

PtyTransport::PtyTransport(QObject* parent) : HostTransport(parent) {}

// The notifiers are destroyed first because they watch master_ and must not outlive its
// descriptor; each descriptor is closed only if start() got far enough to open it.
PtyTransport::~PtyTransport() {
    readNotifier_.reset();
    writeNotifier_.reset();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

bool PtyTransport::start(QString& error) {
    // Non-blocking, so the read and write loops stop on EAGAIN instead of stalling the event loop;
    // O_NOCTTY keeps the terminal from becoming the simulator's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        error = ErrnoText("cannot create a pseudo-terminal");
        return false;
    }
    char name[128] = {};
    // grantpt and unlockpt must succeed before the slave can be opened, and ptsname_r writes the
    // slave path into the zeroed buffer; on failure master_ stays open until the destructor closes
    // it.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        error = ErrnoText("cannot prepare the pseudo-terminal");
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // The simulator holds its own slave descriptor, so clients that open and close the path do not
    // end the session for the master.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        error = ErrnoText("cannot open the pseudo-terminal's device");
        return false;
    }
    // Raw bytes: no echo, no line editing, no CR/LF translation.
    termios tio{};
    // If the attributes cannot be read, the terminal keeps its defaults; a failing tcsetattr is
    // not reported either.
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PtyTransport::onReadable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // Write readiness matters only while output is pending; left enabled on a writable master it
    // would fire continuously.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyTransport::onWritable);
    return true;
}

bool PtyTransport::listening() const {
    // Unread output means nobody is reading the port: stacking ready stars there helps no one.
    int unread = 0;
    // FIONREAD on the slave counts bytes written to the master that no client has read yet; if the
    // ioctl fails, there is taken to be no listener.
    if (::ioctl(slave_, FIONREAD, &unread) != 0)
        return false;
    return unread == 0;
}

void PtyTransport::onReadable() {
    char buffer[4096];
    for (;;) {
        // Reads in pieces of up to 4096 bytes and emits each piece at once, so a burst larger than
        // the buffer reaches received() in several calls.
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, static_cast<qsizetype>(n)));
            // A short read drained the queue; asking again would only return EAGAIN.
            if (static_cast<size_t>(n) < sizeof buffer)
                break;
            continue;
        }
        // Only EINTR is retried; EAGAIN, end of file or any other error ends the loop until the
        // notifier fires again.
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: drained
    }
}

void PtyTransport::send(const QByteArray& bytes) {
    pendingOut_.append(bytes);
    // Beyond kMaxPendingOut the oldest bytes are dropped: with 65536 bytes pending and 10 more
    // appended, the size becomes 65546 and the first 10 are removed.
    if (pendingOut_.size() > kMaxPendingOut)
        pendingOut_.remove(0, pendingOut_.size() - kMaxPendingOut);
    writePending();
}

void PtyTransport::onWritable() {
    writePending();
}

void PtyTransport::writePending() {
    while (!pendingOut_.isEmpty()) {
        // Writes as much as the master accepts; after a partial write only the bytes that went out
        // are removed, and the loop tries again with the rest.
        const ssize_t n = ::write(master_, pendingOut_.constData(), static_cast<size_t>(pendingOut_.size()));
        if (n > 0) {
            pendingOut_.remove(0, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN or another error leaves the remaining bytes queued for onWritable().
        break;
    }
    // Before start() the notifier does not exist; bytes queued then stay pending, because the
    // write on the unopened descriptor fails and the loop stops.
    if (writeNotifier_)
        writeNotifier_->setEnabled(!pendingOut_.isEmpty());
}

} // namespace tarvik::sim

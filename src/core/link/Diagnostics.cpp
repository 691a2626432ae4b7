/*
 * Keeps the diagnostics window's data behind one mutex: per-memo line lists capped at kMaxLines,
 * hex and character views of each command and its reply laid out as aligned row pairs, and
 * timestamped chart series. Add splits text into lines and then tells the listener.
 * AddFormattedOutput closes the current pair and starts a new one, AddFormattedInput extends it,
 * and both re-render the two formatted memos in full. Readers get copies, so they can keep using
 * them after the lock is released.
 */
#include "link/Diagnostics.h"

#include "platform/Hex.h"

#include <QDateTime>

namespace tarvik::link {

namespace {
// Control bytes and 127 show as '#', every other byte as its Latin-1 character, one character per
// byte.
QString AsciiText(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        s.append(b < 32 || b == 127 ? QChar('#') : QChar::fromLatin1(static_cast<char>(b)));
    }
    return s;
}
}  // namespace

void TDiagnosticsLog::Append(TDiagMemo memo, const QString& line) {
    QStringList& lines = memos_[memo];
    lines.append(line);
    // Drops the oldest lines in one step, so the list never holds more than kMaxLines.
    if (lines.size() > kMaxLines) lines.remove(0, lines.size() - kMaxLines);
}

void TDiagnosticsLog::Add(TDiagMemo memo, const QString& text) {
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        QString t = text;
        // A single trailing break is dropped, so "a\n" adds one line and no empty one after it.
        if (t.endsWith('\n')) t.chop(1);
        for (const QString& line : t.split('\n')) Append(memo, line);
        // The listener is copied under the lock and called after the lock is released, so a
        // listener that calls back into the log does not block on the mutex; it gets the original
        // text unsplit.
        listener = listener_;
    }
    if (listener) listener(memo, text);
}

void TDiagnosticsLog::Extend(FormattedPair& pair, const QString& text, bool incoming, const QString& inPrefix,
                             const QString& outPrefix) {
    // The prefixes are laid down once, on the first text after the pair was started or closed.
    if (!pair.started) {
        pair.in = inPrefix;
        pair.out = outPrefix;
        pair.started = true;
    }
    for (QChar c : text) {
        QString& line = incoming ? pair.in : pair.out;
        // A row longer than 70 characters wraps only at a space: both rows are closed with a blank
        // line after them and restart from their prefixes.
        if (line.size() > 70 && c == ' ') {
            pair.closed << pair.in << pair.out << QString();
            pair.in = inPrefix;
            pair.out = outPrefix;
        }
        // The other row gets a space under a space and a '-' under anything else, so both rows
        // stay the same length; outgoing "01 02" makes the rows "<-- --" and ">01 02".
        const QChar filler = c == ' ' ? QChar(' ') : QChar('-');
        if (incoming) {
            pair.in.append(c);
            pair.out.append(filler);
        } else {
            pair.out.append(c);
            pair.in.append(filler);
        }
    }
}

QStringList TDiagnosticsLog::Render(const FormattedPair& pair) {
    QStringList lines = pair.closed;
    if (pair.started) lines << pair.in << pair.out;
    return lines;
}

void TDiagnosticsLog::AddFormattedOutput(const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    // A new command starts a new pair of lines.
    for (FormattedPair* p : {&hexPair_, &asciiPair_}) {
        if (p->started) {
            p->closed << p->in << p->out << QString();
            p->started = false;
        }
        while (p->closed.size() > kMaxLines) p->closed.removeFirst();
    }
    Extend(hexPair_, platform::HexSpaced(bytes), false, "<", ">");
    Extend(asciiPair_, AsciiText(bytes), false, "< ", "> ");
    // The formatted memos are replaced by a full render, not appended to.
    memos_[TDiagMemo::FormattedRawCom] = Render(hexPair_);
    memos_[TDiagMemo::FormattedRawAsciiCom] = Render(asciiPair_);
}

void TDiagnosticsLog::AddFormattedInput(const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    Extend(hexPair_, platform::HexSpaced(bytes), true, "<", ">");
    Extend(asciiPair_, AsciiText(bytes), true, "< ", "> ");
    memos_[TDiagMemo::FormattedRawCom] = Render(hexPair_);
    memos_[TDiagMemo::FormattedRawAsciiCom] = Render(asciiPair_);
}

void TDiagnosticsLog::AddChartPoint(const char* series, double value) {
    std::lock_guard lock(mutex_);
    auto& points = series_[QString::fromLatin1(series)];
    points.push_back({QDateTime::currentMSecsSinceEpoch() / 1000.0, value});
    // A point past kMaxLines removes the oldest one.
    if (points.size() > static_cast<size_t>(kMaxLines)) points.erase(points.begin());
}

QStringList TDiagnosticsLog::Lines(TDiagMemo memo) const {
    std::lock_guard lock(mutex_);
    auto it = memos_.find(memo);
    // An unknown memo gives an empty list.
    return it == memos_.end() ? QStringList() : it->second;
}

std::vector<TChartPoint> TDiagnosticsLog::Series(const QString& name) const {
    std::lock_guard lock(mutex_);
    auto it = series_.find(name);
    return it == series_.end() ? std::vector<TChartPoint>() : it->second;
}

void TDiagnosticsLog::Clear() {
    std::lock_guard lock(mutex_);
    memos_.clear();
    series_.clear();
    // The listener is not cleared.
    hexPair_ = {};
    asciiPair_ = {};
}

void TDiagnosticsLog::SetListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace tarvik::link

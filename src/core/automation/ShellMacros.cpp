/*
 * Splits received strings into macros, reads the file of an Open macro, and holds macros until a
 * handler exists. Receive and AttachExecuteMacrohandler both call Deliver, so whichever comes
 * second flushes the queue in arrival order.
 */
#include "automation/ShellMacros.h"

#include <QFileInfo>

namespace tarvik::automation {

QStringList SplitMacros(const QString& received) {
    QStringList out;
    QString s = received;
    // Each cut keeps the "]" with its left part, so "[A][B]" gives "[A]" and then "[B]".
    for (qsizetype n = s.indexOf("]["); n >= 0; n = s.indexOf("][")) {
        out << s.left(n + 1).trimmed();
        s.remove(0, n + 1);
    }
    out << s.trimmed();
    return out;
}

QString OpenMacro(const QString& file) {
    return "[Open(\"" + file + "\")]";
}

QString MacroFile(const QString& macro) {
    if (!macro.startsWith("[Open(")) return {};
    const qsizetype first = macro.indexOf('"');
    if (first < 0) return {};
    const qsizetype second = macro.indexOf('"', first + 1);
    return second < 0 ? macro.mid(first + 1) : macro.mid(first + 1, second - first - 1);
}

void TMacroReceiver::Receive(const QStringList& request) {
    for (const QString& s : request) pending_ << SplitMacros(s);
    Deliver();
}

void TMacroReceiver::AttachExecuteMacrohandler(Handler handler) {
    handler_ = std::move(handler);
    Deliver();
}

void TMacroReceiver::Deliver() {
    if (!handler_ || pending_.isEmpty()) return;
    // The queue is emptied before the call, so each macro is delivered once.
    const QStringList macros = std::exchange(pending_, {});
    handler_(macros);
}

std::vector<TOpenRequest> OpenRequests(const QStringList& macros) {
    std::vector<TOpenRequest> out;
    for (const QString& m : macros) {
        if (!m.startsWith("[Open(")) continue;
        const QString file = MacroFile(m);
        // The count includes non-Open macros. With several macros, "/d/site.a.dat" gets the prefix
        // "site.a-".
        out.push_back({file, macros.size() == 1 ? QString() : QFileInfo(file).completeBaseName() + "-"});
    }
    return out;
}

}  // namespace tarvik::automation

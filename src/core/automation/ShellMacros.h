#pragma once
// Shell macros: the "[Open("path")]" strings another start of the program (or another program) hands over,
// split, queued until a handler is attached, and turned into the files to open.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tarvik::automation {

// Splits one received string at every "][" into single macros, each trimmed.
QStringList SplitMacros(const QString& received);

// The open macro of a file: "[Open(\"" + path + "\")]".
QString OpenMacro(const QString& file);

// The file an "[Open(" macro names: the text between its first and second double quote (without a second
// quote, everything after the first). Empty for any other macro.
QString MacroFile(const QString& macro);

// The receiver of the macro channel: macros that arrive before a handler is attached are kept and delivered
// when it attaches.
class TMacroReceiver {
public:
    using Handler = std::function<void(const QStringList&)>;
    void Receive(const QStringList& request);
    void AttachExecuteMacrohandler(Handler handler);

private:
    QStringList pending_;
    Handler handler_;
    void Deliver();
};

// One file of a request and the channel prefix it is opened with: none for a single macro, the file's short
// name + "-" when the request holds several.
struct TOpenRequest {
    QString File;
    QString Prefix;
};
std::vector<TOpenRequest> OpenRequests(const QStringList& macros);

}  // namespace tarvik::automation

#pragma once
// Whatever a workflow needs from a person: questions, file choice, value entry, messages and the progress
// window. The GUI answers with dialogs, the command line on the console (or with the safe default when
// nobody can answer), the unattended operator logs, and tests script the answers.

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

class QTextStream;

namespace tarvik::reporting {

enum class TMessageKind { Error, Warning, Information, Confirmation };

class TOperator {
public:
    virtual ~TOperator() = default;

    virtual void ShowMessage(TMessageKind kind, const QString& text) = 0;
    // Safe default when nobody answers: No.
    virtual bool AskYesNo(TMessageKind kind, const QString& text) = 0;
    // Safe default: Cancel.
    virtual bool AskOkCancel(TMessageKind kind, const QString& text) = 0;
    // Empty when the choice was cancelled.
    virtual std::optional<QString> ChooseOpenFile(const QString& title, const QString& startFolder,
                                                  const QString& filter) = 0;
    virtual std::optional<QString> ChooseSaveFile(const QString& title, const QString& startFolder,
                                                  const QString& proposedName, const QString& filter) = 0;
    virtual std::optional<QString> EnterValue(const QString& prompt, const QString& initial) = 0;
    // The progress window: shown or hidden; its texts and bar come from the link's progress object.
    virtual void SetProgressVisible(bool visible) = 0;
};

// Answers from a script, in order; records everything it was shown. An exhausted script answers with
// the safe defaults.
class TScriptedOperator final : public TOperator {
public:
    struct Entry {
        enum Type { Message, YesNo, OkCancel, OpenFile, SaveFile, Value } type;
        TMessageKind kind;
        QString text;
    };

    std::deque<bool> Answers;  // yes/no and OK/cancel questions
    std::deque<QString> Texts; // file choices and values; an empty text cancels
    std::vector<Entry> Log;
    bool ProgressVisible = false;

    void ShowMessage(TMessageKind kind, const QString& text) override;
    bool AskYesNo(TMessageKind kind, const QString& text) override;
    bool AskOkCancel(TMessageKind kind, const QString& text) override;
    std::optional<QString> ChooseOpenFile(const QString& title, const QString& startFolder,
                                          const QString& filter) override;
    std::optional<QString> ChooseSaveFile(const QString& title, const QString& startFolder,
                                          const QString& proposedName, const QString& filter) override;
    std::optional<QString> EnterValue(const QString& prompt, const QString& initial) override;
    void SetProgressVisible(bool visible) override { ProgressVisible = visible; }

    QStringList Messages() const; // texts of every entry, in order

private:
    bool NextAnswer();
    std::optional<QString> NextText(const QString& fallback);
};

// The console: messages on stderr; questions answered on stdin when it is a terminal, otherwise with
// `assumeYes` for yes/no and OK/cancel (the --yes option) or the safe default.
class TConsoleOperator final : public TOperator {
public:
    TConsoleOperator(QTextStream& err, bool assumeYes);

    void ShowMessage(TMessageKind kind, const QString& text) override;
    bool AskYesNo(TMessageKind kind, const QString& text) override;
    bool AskOkCancel(TMessageKind kind, const QString& text) override;
    std::optional<QString> ChooseOpenFile(const QString& title, const QString& startFolder,
                                          const QString& filter) override;
    std::optional<QString> ChooseSaveFile(const QString& title, const QString& startFolder,
                                          const QString& proposedName, const QString& filter) override;
    std::optional<QString> EnterValue(const QString& prompt, const QString& initial) override;
    void SetProgressVisible(bool) override {}

private:
    bool Ask(const QString& text, const QString& choices);
    std::optional<QString> ReadLine();

    QTextStream& err_;
    bool assumeYes_;
    bool interactive_;
};

} // namespace tarvik::reporting

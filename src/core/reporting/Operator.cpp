/*
 * Implements two operators that share KindPrefix. The scripted operator records every prompt in
 * Log and then takes its answers from the front of the Answers and Texts queues; an empty queue
 * yields the No/Cancel default. The console operator writes prompts to the given stream and reads
 * replies from stdin. When stdin is not a terminal it answers questions with assumeYes_ and
 * cancels file choices and value entry.
 */
#include "reporting/Operator.h"

#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace tarvik::reporting {

namespace {
// Only errors and warnings get a prefix; the final return covers values outside the enumeration.
QString KindPrefix(TMessageKind kind) {
    switch (kind) {
    case TMessageKind::Error:
        return "Error: ";
    case TMessageKind::Warning:
        return "Warning: ";
    case TMessageKind::Information:
        return "";
    case TMessageKind::Confirmation:
        return "";
    }
    return {};
}
} // namespace

void TScriptedOperator::ShowMessage(TMessageKind kind, const QString& text) {
    Log.push_back({Entry::Message, kind, text});
}

// An empty queue answers false, which is both No and Cancel.
bool TScriptedOperator::NextAnswer() {
    if (Answers.empty())
        return false;
    const bool a = Answers.front();
    Answers.pop_front();
    return a;
}

// An exhausted queue and an empty scripted text both cancel; the argument is not used.
std::optional<QString> TScriptedOperator::NextText(const QString&) {
    if (Texts.empty())
        return std::nullopt;
    const QString t = Texts.front();
    Texts.pop_front();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// The question is recorded before an answer is taken, so Log keeps it even when the script has run
// out.
bool TScriptedOperator::AskYesNo(TMessageKind kind, const QString& text) {
    Log.push_back({Entry::YesNo, kind, text});
    return NextAnswer();
}

bool TScriptedOperator::AskOkCancel(TMessageKind kind, const QString& text) {
    Log.push_back({Entry::OkCancel, kind, text});
    return NextAnswer();
}

std::optional<QString> TScriptedOperator::ChooseOpenFile(const QString& title, const QString&,
                                                         const QString&) {
    // File and value prompts carry no kind of their own, so they are logged as Confirmation.
    Log.push_back({Entry::OpenFile, TMessageKind::Confirmation, title});
    return NextText(title);
}

std::optional<QString> TScriptedOperator::ChooseSaveFile(const QString& title, const QString&, const QString&,
                                                         const QString&) {
    Log.push_back({Entry::SaveFile, TMessageKind::Confirmation, title});
    return NextText(title);
}

std::optional<QString> TScriptedOperator::EnterValue(const QString& prompt, const QString&) {
    Log.push_back({Entry::Value, TMessageKind::Confirmation, prompt});
    return NextText(prompt);
}

// Includes questions and file or value prompts, not only ShowMessage texts.
QStringList TScriptedOperator::Messages() const {
    QStringList out;
    for (const auto& e : Log)
        out << e.text;
    return out;
}

// Whether stdin is a terminal is decided once, at construction.
TConsoleOperator::TConsoleOperator(QTextStream& err, bool assumeYes)
    : err_(err), assumeYes_(assumeYes), interactive_(::isatty(STDIN_FILENO) != 0) {}

void TConsoleOperator::ShowMessage(TMessageKind kind, const QString& text) {
    err_ << KindPrefix(kind) << text << "\n";
    err_.flush();
}

// Returns nullopt at end of input or on a read error; otherwise the line is decoded as local 8-bit
// text and trimmed.
std::optional<QString> TConsoleOperator::ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return QString::fromLocal8Bit(line.c_str()).trimmed();
}

// The assumed answer is echoed so that the output of an unattended run shows what was chosen;
// assumeYes_ wins even at a terminal. A typed line counts as yes when it starts with y or o in
// either case, so "Yes", "ok" and "o" give true, while an empty line, "n" or end of input give
// false.
bool TConsoleOperator::Ask(const QString& text, const QString& choices) {
    err_ << text << " " << choices << " ";
    if (assumeYes_ || !interactive_) {
        err_ << (assumeYes_ ? "yes (--yes)" : "no (not interactive)") << "\n";
        err_.flush();
        return assumeYes_;
    }
    err_.flush();
    const auto line = ReadLine();
    return line && (line->startsWith('y', Qt::CaseInsensitive) || line->startsWith('o', Qt::CaseInsensitive));
}

bool TConsoleOperator::AskYesNo(TMessageKind kind, const QString& text) {
    return Ask(KindPrefix(kind) + text, "[y/N]");
}

bool TConsoleOperator::AskOkCancel(TMessageKind kind, const QString& text) {
    return Ask(KindPrefix(kind) + text, "[ok/Cancel]");
}

// An empty line cancels, just as end of input does; the filter is ignored.
std::optional<QString> TConsoleOperator::ChooseOpenFile(const QString& title, const QString& startFolder,
                                                        const QString&) {
    if (!interactive_)
        return std::nullopt;
    err_ << title << " (" << startFolder << "): ";
    err_.flush();
    auto line = ReadLine();
    if (!line || line->isEmpty())
        return std::nullopt;
    return line;
}

std::optional<QString> TConsoleOperator::ChooseSaveFile(const QString& title, const QString& startFolder,
                                                        const QString& proposedName, const QString&) {
    if (!interactive_)
        return std::nullopt;
    err_ << title << " (" << startFolder << "/" << proposedName << "): ";
    err_.flush();
    auto line = ReadLine();
    if (!line || line->isEmpty())
        return std::nullopt;
    return line;
}

// An empty line keeps the initial value, unlike the file prompts; only end of input cancels.
std::optional<QString> TConsoleOperator::EnterValue(const QString& prompt, const QString& initial) {
    if (!interactive_)
        return std::nullopt;
    err_ << prompt << " [" << initial << "]: ";
    err_.flush();
    auto line = ReadLine();
    if (!line)
        return std::nullopt;
    return line->isEmpty() ? initial : *line;
}

} // namespace tarvik::reporting

/*
 * Wraps a person's operator for runs where nobody may be at the screen: each call first asks the
 * unattended_ callback and goes to person_ when that callback is absent or answers false. When it
 * answers true, messages go to the log_ callback if one is set, yes/no and OK/Cancel questions are
 * logged with the answer given and return false, and file or value requests return nullopt without
 * a log line.
 */
#include "reporting/UnattendedOperator.h"

namespace tarvik::reporting {

void TUnattendedOperator::ShowMessage(TMessageKind kind, const QString& text) {
    if (!Unattended()) return person_.ShowMessage(kind, text);
    if (log_) log_(text);
}

bool TUnattendedOperator::AskYesNo(TMessageKind kind, const QString& text) {
    if (!Unattended()) return person_.AskYesNo(kind, text);
    // The appended note tells a reader of the log that this false came from nobody being there,
    // not from a person's choice.
    if (log_) log_(text + " (answered No: nobody is at the screen)");
    return false;
}

bool TUnattendedOperator::AskOkCancel(TMessageKind kind, const QString& text) {
    if (!Unattended()) return person_.AskOkCancel(kind, text);
    if (log_) log_(text + " (answered Cancel: nobody is at the screen)");
    return false;
}

std::optional<QString> TUnattendedOperator::ChooseOpenFile(const QString& title, const QString& startFolder,
                                                           const QString& filter) {
    if (!Unattended()) return person_.ChooseOpenFile(title, startFolder, filter);
    return std::nullopt;
}

std::optional<QString> TUnattendedOperator::ChooseSaveFile(const QString& title, const QString& startFolder,
                                                           const QString& proposedName, const QString& filter) {
    if (!Unattended()) return person_.ChooseSaveFile(title, startFolder, proposedName, filter);
    return std::nullopt;
}

std::optional<QString> TUnattendedOperator::EnterValue(const QString& prompt, const QString& initial) {
    if (!Unattended()) return person_.EnterValue(prompt, initial);
    return std::nullopt;
}

}  // namespace tarvik::reporting

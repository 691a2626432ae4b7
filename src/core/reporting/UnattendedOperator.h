#pragma once
// The operator while nobody is at the screen: in unattended (scanner) mode every question takes its safe
// answer (No, Cancel, no file, no value) and every message goes to the log; otherwise everything goes to
// the person's operator.

#include "reporting/Operator.h"

#include <functional>

namespace tarvik::reporting {

class TUnattendedOperator final : public TOperator {
public:
    TUnattendedOperator(TOperator& person, std::function<bool()> unattended, std::function<void(const QString&)> log)
        : person_(person), unattended_(std::move(unattended)), log_(std::move(log)) {}

    void ShowMessage(TMessageKind kind, const QString& text) override;
    bool AskYesNo(TMessageKind kind, const QString& text) override;
    bool AskOkCancel(TMessageKind kind, const QString& text) override;
    std::optional<QString> ChooseOpenFile(const QString& title, const QString& startFolder,
                                          const QString& filter) override;
    std::optional<QString> ChooseSaveFile(const QString& title, const QString& startFolder, const QString& proposedName,
                                          const QString& filter) override;
    std::optional<QString> EnterValue(const QString& prompt, const QString& initial) override;
    void SetProgressVisible(bool visible) override { person_.SetProgressVisible(visible); }

private:
    bool Unattended() const { return unattended_ && unattended_(); }

    TOperator& person_;
    std::function<bool()> unattended_;
    std::function<void(const QString&)> log_;
};

}  // namespace tarvik::reporting

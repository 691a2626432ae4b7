#pragma once
// "Accumulator Preset...": the five accumulators of an older logger, read on opening and written by "OK".

#include "LoggerActions.h"

#include <QDialog>

#include <array>

class QPushButton;
class QSpinBox;

namespace tarvik::gui {

class TAccumulatorPresetDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TAccumulatorPresetDialog(TLoggerActions actions, QWidget* parent = nullptr);

    // Reads the accumulators (a job); the dialog closes when they cannot be read.
    void ReadAccumulators();
    QSpinBox* Value(int accumulator) const { return values_.at(static_cast<std::size_t>(accumulator - 1)); }
    QPushButton* OkButton() const { return ok_; }

signals:
    void resultShown(const QString& text);

private:
    void Write();

    TLoggerActions actions_;
    std::array<QSpinBox*, 5> values_{};
    QPushButton* ok_ = nullptr;
};

}  // namespace tarvik::gui

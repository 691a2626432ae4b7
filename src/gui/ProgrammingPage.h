#pragma once
// The programming page: the recording choices of a logger as a view of the programming model. It shows the
// controls the chosen model offers, enables what the other choices allow, and asks the window to program,
// read, or send a configuration file; configuration files are read and written through the core.

#include "LoggerActions.h"

#include "workflows/Programming.h"

#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tarvik::gui {

class TProgrammingPage final : public QWidget {
    Q_OBJECT
public:
    explicit TProgrammingPage(TLoggerActions actions, QWidget* parent = nullptr);

    workflows::TProgrammingChoices Choices() const;
    void SetChoices(const workflows::TProgrammingChoices& choices);
    // While a job runs the logger buttons are off.
    void SetBusy(bool busy);

    // The control with this caption (accessible name); tests and the window's own checks.
    QWidget* Control(const QString& caption) const;

    // The buttons' actions, also reachable from menus.
    void ProgramLogger();
    void ReadFromLogger();
    void LoadConfig();
    void SaveConfig();
    void SendProgramFile();
    void FillTimeOnRestart();

signals:
    // The result of the last logger action, for the status bar.
    void resultShown(const QString& text);
    // A delayed start: the set-clock dialog with its next-recording group programs the logger.
    void delayedStartRequested(const workflows::TProgrammingChoices& choices);
    void fillTimeRequested(const link::TDecodedLoggerHeader& header);

private:
    void ApplyModel();
    void ApplyRules();
    template <class W>
    W* Named(W* w, const QString& caption);

    TLoggerActions actions_;
    workflows::TLoggerModelChoice shownModel_ = workflows::TLoggerModelChoice::None;
    bool busy_ = false;
    QString configFile_;

    QComboBox* model_ = nullptr;
    QSpinBox* number_ = nullptr;
    QLineEdit* description_ = nullptr;
    std::array<QCheckBox*, 26> channels_{};
    std::array<QRadioButton*, 9> scale25_{}, scale50_{};
    QLabel* scale25Label_ = nullptr;
    QLabel* scale50Label_ = nullptr;
    QCheckBox* multiplexor_ = nullptr;
    QCheckBox* strobe_ = nullptr;
    QComboBox* strobeRange_ = nullptr;
    std::array<QCheckBox*, 9> accums_{};
    QCheckBox* parallels_ = nullptr;
    QCheckBox* parallelsMux_ = nullptr;
    QComboBox* mode_ = nullptr;
    QGroupBox* exceptionGroup_ = nullptr;
    QCheckBox* analogExcept_ = nullptr;
    QCheckBox* parallelExcept_ = nullptr;
    QCheckBox* strobeExcept_ = nullptr;
    std::array<QCheckBox*, 26> exceptChannels_{};
    QComboBox* exceptType_ = nullptr;
    QSpinBox* position_ = nullptr;
    QSpinBox* windowSize_ = nullptr;
    QCheckBox* stopWhenFull_ = nullptr;
    QComboBox* start_ = nullptr;
    QCheckBox* powerSwitcher_ = nullptr;
    QCheckBox* booster_ = nullptr;
    QCheckBox* alert_ = nullptr;
    QSpinBox* hours_ = nullptr;
    QSpinBox* minutes_ = nullptr;
    QSpinBox* seconds_ = nullptr;
    QCheckBox* double_ = nullptr;
    QComboBox* warmUp_ = nullptr;
    QGroupBox* statistics_ = nullptr;
    QCheckBox* minOn_ = nullptr;
    QCheckBox* maxOn_ = nullptr;
    QCheckBox* avgOn_ = nullptr;
    std::array<QSpinBox*, 6> counts_{};  // min every, after; max every, after; avg every, after
    QLabel* fileLabel_ = nullptr;
    QPushButton* program_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* fillTime_ = nullptr;
    QPushButton* send_ = nullptr;
    QLineEdit* sendNumber_ = nullptr;
    QLineEdit* sendDescription_ = nullptr;
    QCheckBox* sendRestart_ = nullptr;
};

}  // namespace tarvik::gui

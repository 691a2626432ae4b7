#pragma once
// What a screen reader hears of a label that shows a value: the caption that labels it as its name and the
// value as its value and text ("Unit number" — "123"), where Qt on its own names such a label by its value,
// or by the caption alone when the page gave it one, and never reads the value. A gauge that stands for a
// value reads that value (volts, a percentage), not its bar's position.

class QLabel;
class QProgressBar;
class QString;
class QWidget;

namespace tarvik::gui {

// Makes the window's labels and gauges read as above; once per program, before any window is shown.
void InstallValueAccessibility();

// The caption that names a value: the label whose buddy it is, nearby in its page; null when none.
QLabel* CaptionOf(const QWidget* value);

// A gauge reads as the value label it stands beside.
void SetGaugeValueLabel(QProgressBar* gauge, QLabel* value);

// The name a caption gives: its text without its mnemonic marker and closing colon.
QString CaptionName(const QString& caption);

} // namespace tarvik::gui

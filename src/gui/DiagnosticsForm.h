#pragma once
// The diagnostics window: the link's traffic, exchange logs and retry and packet charts, live while shown.

#include "link/Diagnostics.h"

#include <QDialog>

#include <functional>
#include <map>

class QCheckBox;
class QPlainTextEdit;
class QCustomPlot;
class QTimer;

namespace tarvik::gui {

class TADiagnosticsForm final : public QDialog {
    Q_OBJECT
public:
    // `log` returns the link's log (null while there is no link).
    TADiagnosticsForm(std::function<link::TDiagnosticsLog*()> log, QWidget* parent = nullptr);

    QCheckBox* LogDiagnosticInfo() const { return logBox_; }
    // Brings every panel up to date now (the window also does it on a timer while shown).
    void Refresh();
    QString PanelText(link::TDiagMemo memo) const;

signals:
    void logDiagnosticsToggled(bool on);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QCustomPlot* MakeChart(const QStringList& series);
    void RefreshChart(QCustomPlot* chart, const QStringList& series);

    std::function<link::TDiagnosticsLog*()> log_;
    std::map<link::TDiagMemo, QPlainTextEdit*> panels_;
    std::map<link::TDiagMemo, qsizetype> shown_;
    QCheckBox* logBox_;
    QCustomPlot* retryChart_;
    QCustomPlot* packetChart_;
    QTimer* timer_;
};

}  // namespace tarvik::gui

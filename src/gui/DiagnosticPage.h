#pragma once
// The hidden diagnostic page: the port searches ("Find Logger", "Check for Logger on all possible ports") and
// the header captures that save what the logger answers and list it. The window runs each as a job.

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tarvik::gui {

class TDiagnosticPage final : public QWidget {
    Q_OBJECT
public:
    enum class THeaderCapture { Header, SecondaryHeader, FullHeader };

    explicit TDiagnosticPage(QWidget* parent = nullptr);

    // The search result as the page shows it: the port, or "The search timed out.".
    void ShowSearchResult(const QString& text);
    // A capture's file, one value a line (empty: the capture failed, `failure` says why).
    void ShowCapture(const QString& title, const QStringList& lines, const QString& failure);
    void SetBusy(bool busy);

    QPushButton* FindLoggerButton() const { return find_; }
    QPushButton* CheckAllPortsButton() const { return checkAll_; }
    QLabel* SearchResultLabel() const { return searchResult_; }
    QPushButton* CaptureButton(THeaderCapture which) const;
    QCheckBox* ReadFlashHeaderCheck() const { return readFlash_; }
    QPushButton* SetReadFlashButton() const { return setReadFlash_; }
    QLabel* CaptureTitle() const { return captureTitle_; }
    QListWidget* CaptureList() const { return capture_; }

signals:
    void findLoggerRequested();
    void checkAllPortsRequested();
    void captureRequested(tarvik::gui::TDiagnosticPage::THeaderCapture which);
    void readFlashHeaderRequested(bool value);

private:
    QPushButton* find_;
    QPushButton* checkAll_;
    QLabel* searchResult_;
    QPushButton* header_;
    QPushButton* secondary_;
    QPushButton* full_;
    QCheckBox* readFlash_;
    QPushButton* setReadFlash_;
    QLabel* captureTitle_;
    QListWidget* capture_;
};

}  // namespace tarvik::gui

#pragma once
// The hidden exception test page: a blank page with one button whose action raises an exception, to see that
// an action that fails that way is reported with its message and the program goes on.

#include <QWidget>

class QPushButton;

namespace tarvik::gui {

class TExceptionTestPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kMessage = "This exception was raised on purpose to test error reporting.";

    explicit TExceptionTestPage(QWidget* parent = nullptr);
    QPushButton* RaiseButton() const { return raise_; }

signals:
    void raiseRequested();

private:
    QPushButton* raise_;
};

}  // namespace tarvik::gui

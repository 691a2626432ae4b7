/*
 * Places one button at the top left of an otherwise empty page and forwards its click as
 * raiseRequested; what the click raises is left to whatever connects that signal.
 */
#include "ExceptionTestPage.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik::gui {

TExceptionTestPage::TExceptionTestPage(QWidget* parent) : QWidget(parent) {
    setObjectName("ExceptionTestPage");
    raise_ = new QPushButton(tr("Raise Exception"));
    raise_->setAccessibleName(raise_->text());
    raise_->setToolTip(tr("Runs an action that fails with an exception"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(raise_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    connect(raise_, &QPushButton::clicked, this, &TExceptionTestPage::raiseRequested);
}

}  // namespace tarvik::gui

#include "DornickPage.h"

#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik::gui {

TDornickPage::TDornickPage(QWidget* graph, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), graph_(graph) {
    setObjectName("DornickPage");
    auto* logger = new QGroupBox(tr("Logger"));
    number_ = new QLabel("???");
    number_->setObjectName("DornickLoggerNumber");
    description_ = new QLabel("???");
    description_->setObjectName("DornickDescription");
    lastSite_ = new QLabel("-");
    lastSite_->setObjectName("DornickLastSite");
    lastSite_->setWordWrap(true);
    auto* folder = new QLabel(QDir::toNativeSeparators(dataFolder));
    folder->setWordWrap(true);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* form = new QFormLayout(logger);
    form->addRow(tr("Logger number:"), number_);
    form->addRow(tr("Description:"), description_);
    form->addRow(tr("Last download:"), lastSite_);
    form->addRow(tr("Data folder:"), folder);
    for (auto* label : {number_, description_, lastSite_, folder})
        if (auto* caption = qobject_cast<QLabel*>(form->labelForField(label)))
            label->setAccessibleName(caption->text().remove(':'));
    auto* info = new QVBoxLayout;
    info->addWidget(logger);
    info->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(info, 1);
    // The graph with its legend: half of the page, whatever its tools would ask for.
    QSizePolicy half = graph_->sizePolicy();
    half.setHorizontalPolicy(QSizePolicy::Ignored);
    graph_->setSizePolicy(half);
    layout->addWidget(graph_, 1);
}

void TDornickPage::ShowLogger(int number, const QString& description) {
    number_->setText(QString::number(number));
    description_->setText(description.trimmed());
}

void TDornickPage::ShowLastSite(const QString& name) {
    lastSite_->setText(name.isEmpty() ? "-" : name);
}

}  // namespace tarvik::gui

#pragma once
// The Dornick brand's one page: the logger on the line (number and description, as each read of its
// configuration shows them) and where its data goes, beside the logger-data graph with its legend, which takes
// half of the page.

#include <QWidget>

class QLabel;

namespace tarvik::gui {

class TDornickPage final : public QWidget {
    Q_OBJECT
public:
    // `graph` is the data page (chart and legend); the page takes it over.
    TDornickPage(QWidget* graph, const QString& dataFolder, QWidget* parent = nullptr);

    void ShowLogger(int number, const QString& description);
    void ShowLastSite(const QString& name);
    QLabel* LoggerNumberLabel() const { return number_; }
    QLabel* DescriptionLabel() const { return description_; }
    QLabel* LastSiteLabel() const { return lastSite_; }
    QWidget* Graph() const { return graph_; }

private:
    QWidget* graph_;
    QLabel* number_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* lastSite_ = nullptr;
};

}  // namespace tarvik::gui

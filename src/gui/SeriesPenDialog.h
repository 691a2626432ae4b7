#pragma once
// The pen of one chart series: colour (the chart's ten colours or any other), line style and width.

#include "charts/ChartModel.h"

#include <QDialog>

class QComboBox;
class QSpinBox;

namespace tarvik::gui {

class TSeriesPenDialog final : public QDialog {
    Q_OBJECT
public:
    TSeriesPenDialog(const QString& seriesTitle, const charts::TChartSeries& series, QWidget* parent = nullptr);

    charts::TColor Color() const { return color_; }
    charts::TLineStyle Style() const;
    int Width() const;

    QComboBox* ColorBox() const { return colors_; }
    QComboBox* StyleBox() const { return styles_; }
    QSpinBox* WidthBox() const { return width_; }

private:
    void ColorChosen(int index);
    void ShowColor();

    charts::TColor color_;
    QComboBox* colors_;
    QComboBox* styles_;
    QSpinBox* width_;
};

}  // namespace tarvik::gui

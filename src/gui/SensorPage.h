#pragma once
// The sensor page: a sensor's identity, units and calibration record, its calibration points (copied and
// pasted as tab-separated rows), the fitted polynomial with both "Calc." buttons, the plot of the points,
// the polynomial and its residuals, the sensor file saved and opened (".sen" or a ".csv" table), and the
// calibration certificate "To PDF".

#include "data/Sensor.h"
#include "data/Units.h"

#include <QWidget>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace tarvik::reporting {
class TOperator;
}

namespace tarvik::gui {

class TSensorPage final : public QWidget {
    Q_OBJECT
public:
    explicit TSensorPage(reporting::TOperator& op, QWidget* parent = nullptr);

    void SetUnits(const data::TUnits& units);
    void SetProjectFolder(const QString& folder) { projectFolder_ = folder; }
    // Shows a sensor (the page's edits of the one shown before are dropped).
    void ShowSensor(const data::TQKSensor& sensor);
    // The page's fields and points into the sensor; false (reported, the sensor unchanged) when a field or a
    // point cannot be read.
    bool CopyPageToSensor();
    const data::TQKSensor& Sensor() const { return sensor_; }

    // A ".sen" or ".csv" sensor file; false, reported with the file named, when it cannot be read.
    bool OpenSensorFile(const QString& file);
    // Saves by extension (".sen" or the ".csv" table); anything else is refused with "Unknow file type".
    bool SaveSensorFile(const QString& file);

    // "Calc." of the sensor coefficients and of the manufacturer's coefficients.
    bool CalcSensor();
    bool CalcManufacturer();
    // The points, the polynomial and the residuals drawn again.
    void Replot();
    // Copy and paste of the point table (tab-separated rows; paste from the current row on).
    void CopyPoints();
    bool PastePoints(const QString& text);
    // "To PDF" once a name is chosen.
    bool WriteCertificate(const QString& fileName);

    // How a written file is opened (the desktop's handler by default); tests replace it.
    std::function<bool(const QString&)> OpenWithDesktop;

    QTableWidget* PointTable() const { return points_; }
    QCustomPlot* Plot() const { return plot_; }
    QPushButton* CalcButton() const { return calc_; }
    QPushButton* ManufacturerCalcButton() const { return mcalc_; }
    QPushButton* PdfButton() const { return pdf_; }
    QLineEdit* Coefficient(int k) const { return coef_[size_t(k)]; }
    QLineEdit* ManufacturerCoefficient(int k) const { return mcoef_[size_t(k)]; }
    QRadioButton* OrderButton(int order) const { return order_[size_t(order - 1)]; }
    QLineEdit* NameEdit() const { return name_; }
    QComboBox* DimensionBox() const { return dimension_; }
    QComboBox* BaseUnitBox() const { return baseUnit_; }
    QComboBox* AssignedUnitBox() const { return assignedUnit_; }
    QComboBox* TypeBox() const { return type_; }
    QLabel* FileLabel() const { return fileLabel_; }
    QWidget* CurveFitPanel() const { return curveFitPanel_; }

signals:
    // A sensor file was saved or opened (the recent files and the format page's sensor lists).
    void sensorFileChanged(const QString& file);

private:
    QWidget* BuildDetails();
    QWidget* BuildCurveFit();
    void FillUnits();
    void FillUnitBoxes(int dimension, int base, int assigned);
    void ShowCoefficients();
    int Order() const;
    bool ReadFields(data::TQKSensor& s, QString* error) const;
    bool ReadPoints(data::TQKSensor& s, QString* error) const;
    void SetPointRows(const std::vector<std::pair<QString, QString>>& rows);
    void Report(const QString& text);
    void OpenClicked();
    void SaveClicked();
    void PdfClicked();

    reporting::TOperator& operator_;
    data::TUnits units_;
    data::TQKSensor sensor_;
    QString projectFolder_;
    bool filling_ = false;

    QLineEdit* name_ = nullptr;
    QLineEdit* desc_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* dimension_ = nullptr;
    QComboBox* baseUnit_ = nullptr;
    QComboBox* assignedUnit_ = nullptr;
    QLineEdit* engUnit_ = nullptr;
    QComboBox* range_ = nullptr;
    QLineEdit* channel_ = nullptr;
    QCheckBox* logarithmic_ = nullptr;
    QLineEdit* resistance_ = nullptr;
    QLineEdit* excitation_ = nullptr;
    std::vector<std::pair<QString, QLineEdit*>> record_;  // calibration record fields by caption
    QTableWidget* points_ = nullptr;
    std::array<QRadioButton*, 5> order_{};
    std::array<QLineEdit*, 6> coef_{};
    std::array<QLineEdit*, 6> mcoef_{};
    QPushButton* calc_ = nullptr;
    QPushButton* mcalc_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QCustomPlot* plot_ = nullptr;
    QLabel* fitLabel_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QWidget* curveFitPanel_ = nullptr;
};

}  // namespace tarvik::gui

#pragma once
// The firmware page: the image to write (the ".s19" files of the firmware folder, or any chosen), the
// programming tool, the tool's output behind "Details", and "Update Firmware". The update itself is a job the
// window runs; the page only asks for it and shows what the tool said.

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tarvik::gui {

class TFirmwarePage final : public QWidget {
    Q_OBJECT
public:
    // `firmwareFolder`: where the images are looked for.
    explicit TFirmwarePage(const QString& firmwareFolder, QWidget* parent = nullptr);

    // The full paths of the images in the firmware folder, sorted.
    QStringList FirmwareImages() const;
    // Refills the selector's list with the images, keeping the text.
    void RefillImages();
    QString ImagePath() const;
    QString ProgrammerPath() const;
    void SetProgrammerPath(const QString& path);
    // Clears the output box (at the start of an update) and appends the tool's output.
    void ClearOutput();
    void AppendOutput(const QString& text);
    void SetUpdating(bool updating);

    QComboBox* FirmwareNameComboBox() const { return images_; }
    QPushButton* ChooseFirmwareButton() const { return choose_; }
    QLineEdit* ProgrammerEdit() const { return programmer_; }
    QToolButton* AdvancedFirmwareSpeedButton() const { return details_; }
    QPlainTextEdit* FirmwareUpgradeOutputMemo() const { return output_; }
    QPushButton* WriteFirmwareBitBtn() const { return write_; }

    // The file dialogs (tests replace them); empty: cancelled.
    std::function<QString(const QString& title, const QString& folder, const QString& filter)> ChooseFile;

signals:
    void updateRequested(const QString& image, const QString& programmer);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QString folder_;
    QComboBox* images_;
    QPushButton* choose_;
    QLineEdit* programmer_;
    QPushButton* chooseProgrammer_;
    QToolButton* details_;
    QPlainTextEdit* output_;
    QPushButton* write_;
};

}  // namespace tarvik::gui

#pragma once
// The start-up window (brand and version while the program starts) and the About window, which shows the same
// version text.

#include "Brand.h"

#include <QDialog>
#include <QIcon>
#include <QWidget>

namespace tarvik::gui {

// The program's icon, drawn (the same mark as data/icons/tarvik.svg, which desktops use).
QIcon ProgramIcon();

// The file version of this build ("4.0.0.1").
QString FileVersion();

// The brand's frame: name, version text and (Tarvik) the build number.
class TBrandFrame final : public QWidget {
    Q_OBJECT
public:
    TBrandFrame(TBrand brand, QWidget* parent = nullptr);
    QString VersionLabelText() const { return version_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TBrand brand_;
    QString version_;
};

class TSplashForm final : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(TBrand brand);
    // Centred on the screen: left = width / 2 - window width / 2, top likewise.
    void Centre();
    std::function<void()> OnHide;

protected:
    void hideEvent(QHideEvent* e) override;
};

class TAboutDialog final : public QDialog {
    Q_OBJECT
public:
    TAboutDialog(TBrand brand, QWidget* parent = nullptr);
};

}  // namespace tarvik::gui

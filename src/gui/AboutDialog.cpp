/*
 * Draws the program's mark two ways: as a multi-size icon, and as a branded frame that paints its
 * own background, name and version. The frame builds its version text once, in its constructor,
 * from the file version shortened by VersionText, so the text stays the same while the frame is
 * shown. The start-up window and the About dialog each show their own frame; the start-up window
 * also reports its hiding through OnHide, which runs after Qt's own hide handling.
 */
#include "AboutDialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#ifndef TARVIK_FILE_VERSION
// This fallback is used only when the build does not define the file version itself.
#define TARVIK_FILE_VERSION "4.0.0.0"
#endif

namespace tarvik::gui {

// Each size is painted in a 64-unit design space scaled to the pixmap: for 16 px the scale is 16 /
// 64 = 0.25, so the 60-unit rounded square becomes 15 px. Adding every size lets QIcon pick the
// closest pixmap rather than scale a single one.
QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x5e, 0x3a));
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        p.setBrush(QColor(0x6b, 0x4a, 0x1f, 140));
        p.drawRect(QRectF(2, 40, 60, 22));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 3));
        p.drawRoundedRect(QRectF(16, 10, 32, 22), 4, 4);
        p.drawLine(QPointF(32, 32), QPointF(32, 58));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9f, 0xe0, 0xb4));
        p.drawEllipse(QPointF(24, 21), 3, 3);
        p.setBrush(Qt::white);
        for (int y : {44, 51, 58}) p.drawEllipse(QPointF(32, y), 2.5, 2.5);
        // The painter is ended before the pixmap is handed to the icon, because it is still
        // painting into that pixmap.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString FileVersion() {
    return QStringLiteral(TARVIK_FILE_VERSION);
}

TBrandFrame::TBrandFrame(TBrand brand, QWidget* parent)
    : QWidget(parent), brand_(brand), version_(VersionText(brand, FileVersion())) {
    // The fixed drawing coordinates in paintEvent reach down to y = 384, so the frame is kept at
    // least 400 pixels high.
    setMinimumSize(400, 400);
    setAccessibleName(BrandName(brand) + " " + version_);
}

void TBrandFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    // The brand's own colours, readable on either palette because the frame paints its own background.
    const QColor colour = brand_ == TBrand::Melvane   ? QColor(0x1d, 0x5c, 0x8c)
                          : brand_ == TBrand::Dornick ? QColor(0x6b, 0x4a, 0x1f)
                                                      : QColor(0x1f, 0x5e, 0x3a);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, colour.lighter(130));
    g.setColorAt(1, colour.darker(150));
    p.fillRect(r, g);
    p.setPen(Qt::white);
    // A logger with its sensor string, drawn from lines: the program's own mark.
    const int cx = r.width() / 2;
    p.setPen(QPen(Qt::white, 4));
    p.drawRoundedRect(QRect(cx - 50, 70, 100, 70), 10, 10);
    p.drawLine(cx, 140, cx, 220);
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPoint(cx, 160 + i * 20), 4, 4);
    QFont title = font();
    title.setPointSize(34);
    title.setBold(true);
    p.setFont(title);
    // The text rows use fixed tops (230, 290, 360) across the full width; only the mark is placed
    // from the frame's centre.
    p.drawText(QRect(0, 230, r.width(), 60), Qt::AlignCenter, BrandName(brand_));
    QFont small = font();
    small.setPointSize(13);
    p.setFont(small);
    p.drawText(QRect(0, 290, r.width(), 30), Qt::AlignCenter, version_);
    if (brand_ == TBrand::Tarvik) {
        small.setPointSize(9);
        p.setFont(small);
        // Only the Tarvik frame adds the full, unshortened file version beneath the short version
        // text.
        p.drawText(QRect(0, 360, r.width(), 24), Qt::AlignCenter, QObject::tr("Build %1").arg(FileVersion()));
    }
}

TSplashForm::TSplashForm(TBrand brand) : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("TSplashForm");
    auto* layout = new QVBoxLayout(this);
    // No margins, so the frame fills the frameless window edge to edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TBrandFrame(brand, this));
    resize(400, 400);
}

void TSplashForm::Centre() {
    if (auto* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // Uses the primary screen's size; when there is no primary screen the window stays where
        // it is.
        move(s.width() / 2 - width() / 2, s.height() / 2 - height() / 2);
    }
}

void TSplashForm::hideEvent(QHideEvent* e) {
    // The base handling runs first; OnHide is optional and is called only when it is set.
    QWidget::hideEvent(e);
    if (OnHide) OnHide();
}

TAboutDialog::TAboutDialog(TBrand brand, QWidget* parent) : QDialog(parent) {
    setObjectName("AboutDialog");
    setWindowTitle(tr("About %1").arg(BrandName(brand)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new TBrandFrame(brand, this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace tarvik::gui

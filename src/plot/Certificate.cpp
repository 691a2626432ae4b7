/*
 * Builds a calibration certificate PDF from a sensor's calibration points and fit.
 * DrawCurveFitPage uses QPainter to draw the sensor's fields, fit polynomial, point table and
 * curve into a one-page PDF in memory. WriteToPDF parses the template with qpdf, turns that drawn
 * page into a form XObject and places it inside fixed margins on the template's first page, then
 * writes the result atomically. SaveCertificate runs WriteToPDF with the data folder's template
 * and opens the file with the given opener or the desktop's handler. Errors come back as text
 * through an optional out-pointer.
 */
#include "Certificate.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QUrl>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tarvik::plot {

namespace {

// Uses eight significant digits in 'g' format, so 2.5 prints as 2.5 and 0.000012345678 as
// 1.2345678e-05. The table cells, the polynomial and the axis ends all use it.
QString Number(double v) {
    return QString::number(v, 'g', 8);
}

}  // namespace

// Lays the page out top to bottom on one running y in points: title, two-column fields, fit line,
// table, then the plot box. The box's room is reserved first, so table rows that would cut into it
// are dropped.
QByteArray DrawCurveFitPage(const data::TQKSensor& sensor, const data::TUnits* units, double widthPt, double heightPt) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setCreator("Tarvik");
    // At 72 dpi one painter unit is one PDF point, so W and H match widthPt and heightPt and every
    // fixed offset below is in points.
    pdf.setResolution(72);  // one unit a point
    pdf.setPageSize(QPageSize(QSizeF(widthPt, heightPt), QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&pdf);
    const double W = pdf.width(), H = pdf.height();
    const QString unit = sensor.UnitAbbreviation(units);
    QFont head("sans", 14, QFont::Bold), body("sans", 8);
    double y = 10;
    p.setFont(head);
    p.drawText(QRectF(0, y, W, 24), Qt::AlignHCenter, "Calibration Certificate");
    y += 34;
    p.setFont(body);
    const std::pair<QString, QString> fields[] = {{"Sensor", sensor.Name},
                                                  {"Description", sensor.Desc},
                                                  {"Serial number", sensor.HollindeSN},
                                                  {"Manufacturer serial", sensor.ManufactureSN},
                                                  {"Certificate", sensor.CertRef},
                                                  {"Calibration number", sensor.CalNumber},
                                                  {"Order number", sensor.OrderNumber},
                                                  {"Calibrated on", sensor.CalDate},
                                                  {"Calibration expires", sensor.CalExpires},
                                                  {"Calibrated by", sensor.CalBy},
                                                  {"Calibrated for", sensor.CalFor},
                                                  {"Units", unit},
                                                  {"Range", sensor.Range}};
    const double line = 13;
    const QFontMetricsF metrics(body, &pdf);
    // Fields fill two columns row by row: even indexes on the left half, odd on the right, row
    // i/2. For example, field 5 lands in the right column of the third row.
    for (size_t i = 0; i < std::size(fields); ++i) {
        const double col = double(i % 2) * W / 2;
        // Elides each field to half the width minus 8 points, so a long value cannot run into its
        // neighbour.
        const QString text = metrics.elidedText(fields[i].first + ": " + fields[i].second, Qt::ElideRight, W / 2 - 8);
        p.drawText(QPointF(col, y + double(i / 2) * line), text);
    }
    // Advances past the rows, rounded up: 13 fields give (13+1)/2 = 7 rows of 13 points, which is
    // 91 points, plus a 10-point gap.
    y += double((std::size(fields) + 1) / 2) * line + 10;

    // The points against the fitted polynomial, then its curve.
    const int n = sensor.PointCount();
    QString poly = "Fit of order " + QString::number(sensor.order) + ":  y =";
    // Writes terms from the constant upward and stops after six (k up to 5), even when the order
    // is higher. Order 2 with coefficients a, b, c reads "y = a + b x + c x^2".
    for (int k = 0; k <= sensor.order && k < 6; ++k)
        poly += (k ? " + " : " ") + Number(sensor.coef[size_t(k)]) +
                (k ? (k == 1 ? " x" : " x^" + QString::number(k)) : "");
    p.drawText(QRectF(0, y - line + 3, W, line), Qt::AlignLeft, metrics.elidedText(poly, Qt::ElideRight, W));
    y += line + 4;
    const QStringList heads = {"#", "Volts", "Reference (" + unit + ")", "Fitted (" + unit + ")", "Difference"};
    const double colW = W / double(heads.size());
    for (int c = 0; c < heads.size(); ++c) p.drawText(QRectF(c * colW, y, colW - 4, line), Qt::AlignLeft, heads[c]);
    y += line;
    p.drawLine(QPointF(0, y), QPointF(W, y));
    // The plot is half the page width, capped at 220 points. Table rows stop once this plus three
    // lines would no longer fit above the bottom.
    const double plotHeight = std::min(W * 0.5, 220.0);
    // Starts from sentinels so the first point sets both bounds. The volt range comes only from
    // the points; the value range starts from the reference readings and is later widened by the
    // fitted curve.
    double lo = 1e300, hi = -1e300, vlo = 1e300, vhi = -1e300;
    int shown = 0;
    for (int i = 0; i < n; ++i) {
        const double x = sensor.xValue(i), s = sensor.sValue(i), f = sensor.Value(nullptr, x);
        lo = std::min(lo, x), hi = std::max(hi, x), vlo = std::min(vlo, s), vhi = std::max(vhi, s);
        // The bounds are updated before this skip, so the plot still spans points that get no
        // table row.
        if (y + line > H - plotHeight - 3 * line) continue;  // the curve keeps its room; the rest is on it
        const QStringList cells = {QString::number(i + 1), Number(x), Number(s), Number(f),
                                   QString::number(f - s, 'g', 4)};
        for (int c = 0; c < cells.size(); ++c)
            p.drawText(QRectF(c * colW, y + 2, colW - 4, line), Qt::AlignLeft, cells[c]);
        y += line;
        ++shown;
    }
    if (shown < n) {
        p.drawText(QPointF(0, y + line), QString("%1 further points are drawn below.").arg(n - shown));
        y += line;
    }
    y += 2 * line;
    // The box starts 50 points in, leaving the 46-point label column on its left. Its height is
    // cut to what remains above two bottom lines, which can be less than plotHeight.
    const QRectF box(50, y, W - 60, std::min(plotHeight, H - y - 2 * line));
    p.drawRect(box);
    // Skips the drawing when the box has shrunk to 20 points or less; only its frame is left then.
    if (n >= 1 && hi >= lo && box.height() > 20) {
        // A single calibration voltage makes hi equal lo. Widening by 1 on each side avoids
        // dividing by zero in the mapping below, so 2.5 becomes 1.5 to 3.5.
        if (hi == lo) lo -= 1, hi += 1;
        // Samples the fit 41 times so a curve that overshoots between points stays inside the
        // value range. Non-finite samples are ignored.
        for (int k = 0; k <= 40; ++k) {
            const double v = sensor.Value(nullptr, lo + (hi - lo) * k / 40);
            if (std::isfinite(v)) vlo = std::min(vlo, v), vhi = std::max(vhi, v);
        }
        if (vhi == vlo) vlo -= 1, vhi += 1;
        // Maps volts across the box and values upward from its bottom edge, because painter y
        // grows downward.
        auto at = [&](double x, double v) {
            return QPointF(box.left() + (x - lo) / (hi - lo) * box.width(),
                           box.bottom() - (v - vlo) / (vhi - vlo) * box.height());
        };
        QPainterPath curve;
        for (int k = 0; k <= 200; ++k) {
            const double x = lo + (hi - lo) * k / 200;
            const double v = sensor.Value(nullptr, x);
            // Skips non-finite samples, and the path joins across the gap to the next finite one
            // instead of starting a new subpath.
            if (!std::isfinite(v)) continue;
            if (curve.elementCount() == 0)
                curve.moveTo(at(x, v));
            else
                curve.lineTo(at(x, v));
        }
        // save and restore limit the clip and the coloured pens to the curve and points, so the
        // axis labels afterwards are drawn unclipped in the default pen.
        p.save();
        p.setClipRect(box);
        p.setPen(QPen(Qt::blue, 1));
        p.drawPath(curve);
        p.setPen(QPen(Qt::red, 1));
        for (int i = 0; i < n; ++i) p.drawEllipse(at(sensor.xValue(i), sensor.sValue(i)), 2, 2);
        p.restore();
        const QRectF under(box.left(), box.bottom() + 2, box.width(), line);
        p.drawText(under, Qt::AlignHCenter, "Volts");
        p.drawText(under, Qt::AlignLeft, Number(lo));
        p.drawText(under, Qt::AlignRight, Number(hi));
        p.drawText(QRectF(0, box.top(), 46, line), Qt::AlignRight, QString::number(vhi, 'g', 5));
        p.drawText(QRectF(0, box.bottom() - line, 46, line), Qt::AlignRight, QString::number(vlo, 'g', 5));
        p.drawText(QRectF(0, box.center().y() - line / 2, 46, line), Qt::AlignRight, unit);
    }
    // Ending the painter finishes the PDF document into bytes; the buffer is incomplete before
    // this.
    p.end();
    return bytes;
}

// The drawn page is parsed again by qpdf as a second document, so its page can become a form
// XObject and be copied into the template.
bool WriteToPDF(const data::TQKSensor& sensor, const data::TUnits* units, const QString& templateFile,
                const QString& fileName, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Both checks run before any output exists, so nothing is written for a sensor without points
    // or an unreadable template.
    if (sensor.PointCount() < 1) return fail(fileName + ": the sensor has no calibration points to certify");
    QFile tf(templateFile);
    if (!tf.open(QIODevice::ReadOnly)) return fail(templateFile + ": the certificate template cannot be read");
    const QByteArray templ = tf.readAll();
    try {
        QPDF doc;
        // The template path serves only as the description in qpdf's messages; the content comes
        // from the bytes already read.
        doc.processMemoryFile(templateFile.toStdString().c_str(), templ.constData(), size_t(templ.size()));
        auto pages = QPDFPageDocumentHelper(doc).getAllPages();
        if (pages.empty()) return fail(templateFile + ": the certificate template has no page");
        QPDFPageObjectHelper page = pages.front();
        const auto box = page.getMediaBox().getArrayAsRectangle();
        const double W = box.urx - box.llx, H = box.ury - box.lly;
        // The place the original gives the drawn page: 65 from the left, 40 from top and bottom.
        const QPDFObjectHandle::Rectangle rect(box.llx + 65, box.lly + 40, box.llx + 65 + (W - 115), box.lly + H - 40);
        // Draws the curve-fit page at exactly the size of rect, W − 115 by H − 80 points (480 by
        // 762 on a 595 by 842 page), so it is placed without scaling.
        const QByteArray drawn = DrawCurveFitPage(sensor, units, W - 115, H - 80);
        QPDF drawnDoc;
        drawnDoc.processMemoryFile("curve fit", drawn.constData(), size_t(drawn.size()));
        auto drawnPages = QPDFPageDocumentHelper(drawnDoc).getAllPages();
        if (drawnPages.empty()) return fail(fileName + ": the curve-fit page could not be drawn");
        // copyForeignObject brings the form and everything it references into doc, so drawnDoc is
        // not needed after this.
        QPDFObjectHandle form = doc.copyForeignObject(drawnPages.front().getFormXObjectForPage());
        // Passing true also finds resources the page inherits from the page tree.
        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) return fail(templateFile + ": the template page has no resources");
        if (!resources.hasKey("/XObject")) resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        int suffix = 0;
        // getUniqueResourceName picks an /Fx name with a suffix the page does not already use, so
        // none of the template's XObjects is replaced.
        const std::string name = resources.getUniqueResourceName("/Fx", suffix);
        resources.getKey("/XObject").replaceKey(name, form);
        // The template's own drawing is fenced off so that its graphics state cannot move the page.
        page.addPageContents(QPDFObjectHandle::newStream(&doc, "q\n"), true);
        // placeFormXObject returns the operators that map the form onto rect. They come after the
        // Q, following the template's content, so the drawn page paints on top.
        page.addPageContents(
            QPDFObjectHandle::newStream(&doc, "\nQ\n" + page.placeFormXObject(form, name, rect) + "\n"), false);
        QPDFWriter writer(doc);
        writer.setOutputMemory();
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        // Copies the writer's output into a QByteArray before the writer and doc go out of scope.
        const QByteArray out(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
        return platform::WriteFileAtomically(fileName, out, error);
    } catch (const std::exception& e) {
        return fail(templateFile + ": the certificate could not be made (" + QString::fromLocal8Bit(e.what()) + ")");
    }
}

QString CertificateFolder(int year) {
    const QString dir = QDir(platform::ConfigDir()).filePath("Cals/" + QString::number(year));
    // The mkpath result is ignored, so the path is returned even if the folder could not be
    // created.
    QDir().mkpath(dir);
    return dir;
}

bool SaveCertificate(const data::TQKSensor& sensor, const data::TUnits* units, const QString& fileName,
                     const std::function<bool(const QString&)>& open, QString* error) {
    QString why;
    const bool written =
        WriteToPDF(sensor, units, QDir(platform::DataDir()).filePath("CalSheetTemplate.pdf"), fileName, &why);
    // Success also requires the file to exist afterwards. The message adds WriteToPDF's reason on
    // a new line when there is one.
    if (!written || !QFileInfo::exists(fileName)) {
        if (error)
            *error = "There was a error trying to write the calibration certificate " + fileName + " does not exists." +
                     (why.isEmpty() ? QString() : "\r\n" + why);
        return false;
    }
    // An empty opener falls back to the desktop's handler for the file's URL. Any false result is
    // reported as a missing PDF reader.
    if (!(open ? open(fileName) : QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)))) {
        if (error) *error = "You need a program to read pdf files to view  the calibration certificate";
        return false;
    }
    return true;
}

}  // namespace tarvik::plot

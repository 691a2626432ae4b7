#pragma once
// Small PRN texts for the site-history tests: the nine header lines the processing writes and dated lines
// with a value per channel, "POWER INTERRUPTION" lines where asked.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cmath>
#include <functional>
#include <vector>

namespace tarvik::test {

struct PrnFixture {
    int logger = 7;
    QByteArray description = "RIVER BANK";
    int utcCode = 127; // UTC
    int sampleSeconds = 900;
    int channels = 3;

    QByteArray Header(const QDateTime& last) const {
        QByteArray h;
        auto line = [&](const QByteArray& l) { h += l + "\r\n"; };
        line("\"DATALOGGER #:\"," + QByteArray::number(logger));
        line("\"DESCRIPTION :\",\"" + description.leftJustified(15) + "\"");
        QByteArray type = "01 " + QByteArray::number(utcCode, 16).toUpper().rightJustified(2, '0');
        for (int c = 0; c < channels; ++c)
            type += " 05 00 00";
        line("\"FILE TYPE   :\",\"" + type + "\"");
        const QTime rate = QTime(0, 0).addSecs(sampleSeconds);
        line("\"SAMPLE RATE :\",\"" + rate.toString("hh:mm:ss").toLatin1() + "\"");
        line("\"PRECISION   :\",\"-DOUBLE-\"");
        line("\"LAST RECORDING:\",\"" + last.toString("MM/dd/yy").toLatin1() + "\",\"" +
             last.toString("hh:mm:ss").toLatin1() + "\"");
        QByteArray l6 = "\"DATE    \",\"TIME    \"", l7 = "\"MM/DD/YY\",\"HH:MM:SS\"",
                   l8 = "\"        \",\"UTC+00:00\"";
        for (int c = 0; c < channels; ++c) {
            l6 += ",\"ANALOG " + QByteArray::number(c + 1) + "\"";
            l7 += ",\"Temp" + QByteArray::number(c + 1) + "   \"";
            l8 += ",\"C       \"";
        }
        line(l6);
        line(l7);
        line(l8);
        return h;
    }

    // One line: the logger's own time and a value per channel.
    static QByteArray Line(const QDateTime& t, const std::vector<double>& values) {
        QByteArray l = "\"" + t.toString("MM/dd/yy").toLatin1() + "\",\"" + t.toString("hh:mm:ss").toLatin1() + "\"";
        for (double v : values)
            l += "," + QByteArray::number(v, 'f', 4).rightJustified(10);
        return l + "\r\n";
    }

    // The value of channel c at line i (distinct per line and channel).
    static double Value(int i, int c) { return std::round((10.0 * c + i * 0.0125) * 10000.0) / 10000.0; }

    // Lines first..last (inclusive) `sampleSeconds` apart from `start`; `power` lists the line numbers a
    // power interruption comes before; `value` replaces the default values.
    QByteArray Text(const QDateTime& start, int first, int last, const std::vector<int>& power = {},
                    const std::function<double(int, int)>& value = {}) const {
        QByteArray body;
        QDateTime t;
        for (int i = first; i <= last; ++i) {
            if (std::find(power.begin(), power.end(), i) != power.end())
                body += "POWER INTERRUPTION\r\n";
            t = start.addSecs(qint64(i) * sampleSeconds);
            std::vector<double> v;
            for (int c = 0; c < channels; ++c)
                v.push_back(value ? value(i, c) : Value(i, c));
            body += Line(t, v);
        }
        return Header(t) + body;
    }
};

} // namespace tarvik::test

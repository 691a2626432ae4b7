/*
 * Splits command-file lines into their command word and arguments, and turns a SCANSITE line into
 * a checked TScanSiteArgs. CommandWord and BlankTokens both cut at the first blank, while
 * QuotedArguments walks the line one argument at a time through ArgumentAt. ParseScanSite reads
 * the 24 required tokens in field order, then the optional modem name and window position, and
 * hands the result to CheckScanSite. CheckScanSite also serves values given one by one. ToLine
 * writes the fields back in the order ParseScanSite reads them.
 */
#include "automation/CommandLine.h"

#include <QLocale>

namespace tarvik::automation {

QString CommandWord(const QString& line) {
    const qsizetype blank = line.indexOf(' ');
    return blank < 0 ? line : line.left(blank);
}

QStringList BlankTokens(const QString& line) {
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0) return {};
    // A trailing blank gives one empty last token: "PROJECT a " yields "a" and "".
    return line.mid(blank + 1).split(' ');
}

namespace {

// The argument that starts at `from`: quoted to the next quote, else to the next blank.
QString ArgumentAt(const QString& line, qsizetype from) {
    // A blank as the line's last character puts `from` at the end, which gives an empty argument.
    if (from < 0 || from >= line.size()) return {};
    if (line[from] == '"') {
        const qsizetype close = line.indexOf('"', from + 1);
        // An unclosed quote takes the rest of the line, without the quote.
        return close < 0 ? line.mid(from + 1) : line.mid(from + 1, close - from - 1);
    }
    const qsizetype blank = line.indexOf(' ', from);
    return blank < 0 ? line.mid(from) : line.mid(from, blank - from);
}

}  // namespace

// Worked example "SET COM1 9600": the first blank is at 3, so the first argument is "COM1". "COM1"
// first occurs at 4, and the blank after it is at 8, so the second argument is "9600". No blank
// follows "9600", so `blank` becomes -1 and the third argument is empty.
QStringList QuotedArguments(const QString& line, int count) {
    QStringList args;
    qsizetype blank = line.indexOf(' ');
    for (int i = 0; i < count; ++i) {
        QString arg;
        // Once `blank` is -1, every remaining argument stays empty. This happens after an empty
        // argument, or after an argument with no blank behind it.
        if (blank >= 0 && (i == 0 || !args.last().isEmpty())) arg = ArgumentAt(line, blank + 1);
        args << arg;
        if (arg.isEmpty()) {
            blank = -1;
            continue;
        }
        // Where the text first occurs, which may lie before the place it was read from.
        blank = line.indexOf(' ', line.indexOf(arg));
    }
    return args;
}

// Surrounding white space is ignored, so " 12 " gives 12. "12a", or a value outside the int range,
// gives empty.
std::optional<int> CommandInteger(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return v;
}

std::optional<TScanSiteArgs> ParseScanSite(const QString& line, QString* error) {
    static const char* const kNames[] = {"project name",
                                         "scanner name",
                                         "site name",
                                         "retries left",
                                         "request time stamp",
                                         "phone number or IP address",
                                         "site file name",
                                         "CSV file name",
                                         "PRN file name",
                                         "PRN-now file name",
                                         "image type",
                                         "image width",
                                         "image height",
                                         "image file name",
                                         "enabled channels",
                                         "channels padded",
                                         "days of data to show",
                                         "scanner client script",
                                         "update-website script",
                                         "start-scan script argument",
                                         "current-readings script argument",
                                         "scan-complete script argument",
                                         "no-connection script argument",
                                         "scan-error script argument"};
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    // Values start after the first blank; a line without one fails on the first value.
    qsizetype pos = line.indexOf(' ');
    if (pos < 0) return fail("the project name is missing");
    ++pos;
    // The next blank-separated token, while text remains.
    auto token = [&](QString* out) {
        // When `pos` equals the size, this still yields one empty token, so a line ending in a
        // blank supplies an empty value. Only once `pos` has passed the end (size + 1, after the
        // last token) is a value missing.
        if (pos > line.size()) return false;
        qsizetype end = line.indexOf(' ', pos);
        if (end < 0) end = line.size();
        *out = line.mid(pos, end - pos);
        pos = end + 1;
        return true;
    };
    TScanSiteArgs a;
    QString* const fields[] = {&a.ProjectName,         &a.ScannerName,      &a.SiteName,
                               &a.RetriesLeft,         &a.RequestTimeStamp, &a.Address,
                               &a.SiteFileName,        &a.CsvFileName,      &a.PrnFileName,
                               &a.PrnNowFileName,      &a.ImageType,        &a.ImageWidth,
                               &a.ImageHeight,         &a.ImageFileName,    &a.EnabledChannels,
                               &a.ChannelsPadded,      &a.DaysOfDataToShow, &a.ScannerClientScript,
                               &a.UpdateWebsiteScript, &a.StartScanArg,     &a.CurrentReadingsArg,
                               &a.ScanCompleteArg,     &a.NoConnectionArg,  &a.ScanErrorArg};
    static_assert(std::size(fields) == std::size(kNames));
    for (size_t i = 0; i < std::size(fields); ++i)
        if (!token(fields[i])) return fail(QString("the %1 is missing").arg(kNames[i]));
    // A quoted modem name may hold blanks; close + 2 steps over the closing quote and the blank
    // after it. Without a closing quote, the rest of the line is the name and `pos` lands past the
    // end, so Top and Left stay 0.
    if (pos < line.size() && line[pos] == '"') {
        const qsizetype close = line.indexOf('"', pos + 1);
        a.ModemName = close < 0 ? line.mid(pos + 1) : line.mid(pos + 1, close - pos - 1);
        pos = close < 0 ? line.size() + 1 : close + 2;
    } else {
        // An unquoted modem name is one token. With nothing left it stays empty, and the ignored
        // return value makes it optional.
        token(&a.ModemName);
    }
    // Top and Left keep 0 when absent, but one that is present must be a whole number.
    for (int* v : {&a.Top, &a.Left}) {
        QString t;
        if (!token(&t)) break;
        const auto n = CommandInteger(t);
        if (!n) return fail(QString("the window %1 \"%2\" is not a whole number").arg(v == &a.Top ? "top" : "left", t));
        *v = *n;
    }
    if (!CheckScanSite(a, error)) return std::nullopt;
    return a;
}

// Checks run in order and the first failure is reported; a number is filled only if every check
// before it passed.
bool CheckScanSite(TScanSiteArgs& a, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const std::pair<const QString*, const char*> required[] = {{&a.ProjectName, "project name"},
                                                               {&a.ScannerName, "scanner name"},
                                                               {&a.SiteName, "site name"},
                                                               {&a.Address, "phone number or IP address"},
                                                               {&a.SiteFileName, "site file name"}};
    for (const auto& [value, name] : required)
        if (value->isEmpty()) return fail(QString("the %1 is empty").arg(name));
    bool ok = false;
    // toLongLong reads base 10 and fails on empty or non-numeric text, so an empty
    // enabled-channels value is rejected.
    a.EnabledChannelMask = a.EnabledChannels.toLongLong(&ok);
    if (!ok) return fail("the enabled channels \"" + a.EnabledChannels + "\" are not a whole number");
    a.ChannelCount = a.ChannelsPadded.toLongLong(&ok);
    // A line of current readings is built in memory: an absurd count would only exhaust it.
    if (!ok || a.ChannelCount < 0 || a.ChannelCount > kMaxPaddedChannels)
        return fail("the channels padded \"" + a.ChannelsPadded + "\" are not a count from 0 to " +
                    QString::number(kMaxPaddedChannels));
    // The days are read in the system locale first, then in the C locale. On a locale with a
    // decimal comma, "1.5" fails the first read and gives 1.5 in the second, while "1,5" gives 1.5
    // in the first.
    a.DaysToShow = QLocale::system().toDouble(a.DaysOfDataToShow, &ok);
    if (!ok) a.DaysToShow = QLocale::c().toDouble(a.DaysOfDataToShow, &ok);
    if (!ok) return fail("the days of data to show \"" + a.DaysOfDataToShow + "\" are not a number");
    return true;
}

// An empty modem name writes two blanks in a row, which ParseScanSite reads back as an empty modem
// token before Top and Left.
QString TScanSiteArgs::ToLine() const {
    const QStringList values{
        ProjectName,         ScannerName,   SiteName,           RetriesLeft,     RequestTimeStamp, Address,
        SiteFileName,        CsvFileName,   PrnFileName,        PrnNowFileName,  ImageType,        ImageWidth,
        ImageHeight,         ImageFileName, EnabledChannels,    ChannelsPadded,  DaysOfDataToShow, ScannerClientScript,
        UpdateWebsiteScript, StartScanArg,  CurrentReadingsArg, ScanCompleteArg, NoConnectionArg,  ScanErrorArg};
    // Quoting keeps a blank inside the modem name from splitting it into two tokens when the line
    // is read back.
    QString modem = ModemName.contains(' ') ? "\"" + ModemName + "\"" : ModemName;
    return "SCANSITE " + values.join(' ') + " " + modem + " " + QString::number(Top) + " " + QString::number(Left);
}

}  // namespace tarvik::automation

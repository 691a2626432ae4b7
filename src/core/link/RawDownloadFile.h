#pragma once
// Where the raw text of a download goes when it is written to a file.

#include <QString>
#include <QStringList>

namespace tarvik::link {

// "site.raw" -> "site.partial.raw": the place beside a file for the partial text of a failed download.
QString PartialRawFileName(const QString& target);

// Writes the raw text of a download that failed part way. A good file already at `target` is never replaced
// by less: the text then goes to PartialRawFileName(target), from which a later backload can resume. Returns
// the file written, or an empty text with `error` set.
QString WriteFailedDownloadRaw(const QString& target, const QStringList& raw, QString* error);

}  // namespace tarvik::link

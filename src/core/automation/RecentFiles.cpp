/*
 * Keeps a newest-first list of paths and numbers it into menu captions. PathOfCaption cuts at the
 * first blank, so a path that holds blanks comes back whole.
 */
#include "automation/RecentFiles.h"

namespace tarvik::automation {

void TRecentFiles::Add(const QString& path) {
    paths_.removeAll(path);
    paths_.prepend(path);
}

QStringList TRecentFiles::Captions() const {
    QStringList out;
    // Numbering starts at 1, so the second path reads "&2 " + path.
    for (qsizetype i = 0; i < paths_.size(); ++i) out << "&" + QString::number(i + 1) + " " + paths_[i];
    return out;
}

QString TRecentFiles::PathOfCaption(const QString& caption) {
    const qsizetype blank = caption.indexOf(' ');
    return blank < 0 ? QString() : caption.mid(blank + 1);
}

}  // namespace tarvik::automation

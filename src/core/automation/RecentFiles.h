#pragma once
// The "Reopen" list as data: newest first, captions "&1 " + path, "&2 " + path ...; no length limit, not
// stored.

#include <QString>
#include <QStringList>

namespace tarvik::automation {

class TRecentFiles {
public:
    // The new file on top; an earlier entry of the same path (compared exactly) is dropped.
    void Add(const QString& path);
    const QStringList& Paths() const { return paths_; }
    QStringList Captions() const;
    // The path of a caption: the text after its first blank.
    static QString PathOfCaption(const QString& caption);

private:
    QStringList paths_;
};

}  // namespace tarvik::automation

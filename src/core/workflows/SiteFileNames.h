#pragma once
// Default names of the files of a site download, from the logger's header: the site file (".lsf") and its
// companions, complete memory transfers (".cmt"), and the newest site file of a logger.

#include "workflows/WorkflowContext.h"

#include "link/LoggerHeader.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <utility>

namespace tarvik::workflows {

// The unit number, left-padded with "0" to at least three digits.
QString LoggerNumberText(const link::TLoggerHeader& header);
// The unit description without surrounding blanks.
QString LoggerNameText(const link::TLoggerHeader& header);
// "Jan_05_2024": the locale's short month name, day and year.
QString FileNameDate(const QDate& date, const QLocale& locale);
// "", "A" .. "Z", "AA" .. "ZZ" (first letter outer), in the order they are tried.
QStringList LetterSuffixes();

// A project folder ("SITE", "RAW" ...), matched without regard to case, not created; under the Dornick brand
// the one data folder.
QString ProjectFolder(const TWorkflowContext& ctx, const QString& name);

// The full path of a free ".lsf" name; when every suffix is taken the operator names it (empty: cancelled).
// Only a proposal: another download may take the name before it is written (see ReserveSiteFileName).
QString DefaultSiteFileName(TWorkflowContext& ctx, const link::TLoggerHeader& header);

// A site file name held by one download from the moment it is chosen until its files are written: the
// ".lsf" exists, empty, so no other download of this or another program can choose the name meanwhile.
// Unless settled, the empty file goes with the holder: a failed download leaves no empty site file behind.
class TSiteNameReservation {
public:
    TSiteNameReservation() = default;
    explicit TSiteNameReservation(QString path) : path_(std::move(path)) {}
    ~TSiteNameReservation() { Release(); }
    TSiteNameReservation(TSiteNameReservation&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    TSiteNameReservation& operator=(TSiteNameReservation&& o) noexcept {
        if (this != &o) {
            Release();
            path_ = std::exchange(o.path_, {});
        }
        return *this;
    }
    TSiteNameReservation(const TSiteNameReservation&) = delete;
    TSiteNameReservation& operator=(const TSiteNameReservation&) = delete;

    // The held ".lsf" path; empty when nothing is held.
    const QString& Path() const { return path_; }
    bool Holds() const { return !path_.isEmpty(); }
    // The download is done with the name and the file stays as it left it: written, or removed with the other
    // files of a save that failed (after which the name is free again, and no longer this holder's to
    // remove).
    void Settle() { path_.clear(); }

private:
    void Release();
    QString path_;
};

// DefaultSiteFileName, the name held (created empty and exclusively; the operator's name too when every
// suffix is taken). Nothing held: the operator cancelled, or *error says why no name could be created.
TSiteNameReservation ReserveSiteFileName(TWorkflowContext& ctx, const link::TLoggerHeader& header,
                                         QString* error);
QString DefaultCmtFileName(TWorkflowContext& ctx, const link::TLoggerHeader& header);
// Without extension: the caller appends "_Sector_" + n + ".cmt".
QString DefaultCmtFileNameForSectors(TWorkflowContext& ctx, const link::TLoggerHeader& header);
// The newest site file of this logger in the site folder, or empty; an empty file is a name a download still
// holds, not a site file.
QString FindMostRecentSiteFile(const TWorkflowContext& ctx, const link::TLoggerHeader& header);

} // namespace tarvik::workflows

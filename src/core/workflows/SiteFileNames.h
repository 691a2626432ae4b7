#pragma once
// Default names of the files of a site download, from the logger's header: the site file (".lsf") and its
// companions, complete memory transfers (".cmt"), and the newest site file of a logger.

#include "workflows/WorkflowContext.h"

#include "link/LoggerHeader.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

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
QString DefaultSiteFileName(TWorkflowContext& ctx, const link::TLoggerHeader& header);
QString DefaultCmtFileName(TWorkflowContext& ctx, const link::TLoggerHeader& header);
// Without extension: the caller appends "_Sector_" + n + ".cmt".
QString DefaultCmtFileNameForSectors(TWorkflowContext& ctx, const link::TLoggerHeader& header);
// The newest site file of this logger in the site folder, or empty.
QString FindMostRecentSiteFile(const TWorkflowContext& ctx, const link::TLoggerHeader& header);

} // namespace tarvik::workflows

#pragma once
// Opening files into the chart model as the command line and the scanner do, and the chart settings of a
// project.

#include "charts/ChartModel.h"
#include "project/ProjectSettings.h"

namespace tarvik::charts {

TChartOptions ChartOptionsFromProject(const project::TProjectOptions& o);

struct TChartCompanions {
    bool Min = false, Max = false, Avg = false;
    bool Any() const { return Min || Max || Avg; }
};

// Draws a data file (".prn", ".min", ".max", ".avg", ".tbz", ".csv") or a site file (".lsf") into the
// model. A PRN file brings the asked companions, found beside it or in the MIN, MAX and AVG folders next to
// its folder; a site file brings the asked ones of its own (all when none is asked). With `add` the charts
// are not cleared first and the file's series follow those already drawn, named with `ChannelPrefix`.
// False with *error naming the file and what is wrong.
bool LoadChartFile(TChartModel& model, const QString& fileName, const TChartCompanions& companions, QString* error,
                   const QString& ChannelPrefix = {}, bool add = false);
// Several files into one chart, each after the first added: no prefix for a single file, else its short
// name and "-".
bool LoadChartFiles(TChartModel& model, const QStringList& fileNames, const TChartCompanions& companions,
                    QString* error);

}  // namespace tarvik::charts

#pragma once
// A series' unit changed on the data page: the readings converted, the stored file written again and the
// charts drawn afresh, all on copies so that a failure leaves the shown site and its file as they were.

#include "charts/ChartModel.h"
#include "data/MessageSink.h"

#include <memory>

namespace tarvik::charts {

// Only the PRN text's own columns can change unit, and only when their dimension and unit are known.
bool SeriesUnitCanChange(const data::TSiteDownload& site, int N);
// The unit slot assigned to series N, or kNoIndex.
int AssignedUnitSlot(const data::TSiteDownload& site, int N);

struct TUnitChange {
    enum class TResult {
        Refused,    // not a series that can change unit, or not a unit of its dimension
        Unchanged,  // the unit it has already
        Failed,     // Error says why and names the file
        Changed,    // Site and Model hold the converted readings
    };
    TResult Result = TResult::Refused;
    std::unique_ptr<data::TSiteDownload> Site;
    std::unique_ptr<TChartModel> Model;
    QString Error;
};

// Converts series N of `model` (drawn from `site`) to `unitText` and writes `storedFile` again: a site file
// (".lsf") or a lone PRN file; none when empty. Notes other than errors go to `notes`. The new model keeps the
// old charts' titles and draws the minimum, maximum and average readings the old one drew beside the PRN's.
TUnitChange ChangeSeriesUnit(const data::TSiteDownload& site, const TChartModel& model, const data::TUnits& units,
                             int N, const QString& unitText, const QString& storedFile, const data::MessageSink& notes);

}  // namespace tarvik::charts

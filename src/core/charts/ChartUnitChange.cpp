/*
 * Changes the unit of one PRN series by converting a copy of the shown site through a fresh chart
 * model and then rewriting the stored file from that copy. The caller's site and model are taken
 * as const. Checks run in order: whether the series can change, whether the text is a unit of its
 * dimension, and whether it is already that unit. Each early exit returns its result with no Site
 * or Model. The first error reported during conversion fails the change, and so does a failed
 * write, before anything is handed back.
 */
#include "charts/ChartUnitChange.h"

#include "platform/TextFile.h"

#include <QFileInfo>

namespace tarvik::charts {

namespace {

// The number of data columns of a data text (its heading line less date and time).
int DataColumns(const QByteArray& text) {
    int line = 0;
    qsizetype from = 0;
    while (line < 6) {
        const qsizetype nl = text.indexOf('\n', from);
        if (nl < 0) return 0;
        from = nl + 1;
        ++line;
    }
    qsizetype end = text.indexOf('\n', from);
    if (end < 0) end = text.size();
    // Worked: "DATE,TIME,T1,T2" holds 3 commas, which gives 2 data columns.
    return int(text.mid(from, end - from).count(',')) - 1;
}

int HexCell(const QStringList& cells, int i) {
    bool ok = false;
    // An index out of range, a blank cell or a cell that is not hex gives kNoIndex.
    const int v = i >= 0 && i < cells.size() ? cells[i].trimmed().toInt(&ok, 16) : data::kNoIndex;
    return ok ? v : data::kNoIndex;
}

}  // namespace

int AssignedUnitSlot(const data::TSiteDownload& site, int N) {
    return HexCell(site.ChartSeriesControls.AssignedUnitIndexes, N);
}

bool SeriesUnitCanChange(const data::TSiteDownload& site, int N) {
    return N >= 0 && N < DataColumns(site.Files.Prn.Data) &&
           HexCell(site.ChartSeriesControls.DimensionIndexes, N) != data::kNoIndex &&
           AssignedUnitSlot(site, N) != data::kNoIndex;
}

TUnitChange ChangeSeriesUnit(const data::TSiteDownload& current, const TChartModel& shown, const data::TUnits& units,
                             int N, const QString& unitText, const QString& storedFile,
                             const data::MessageSink& notes) {
    using R = TUnitChange::TResult;
    TUnitChange change;
    if (!SeriesUnitCanChange(current, N)) return change;
    // The dimension comes from the same hex list that the can-change check has just accepted.
    const int slot = FindUnitSlot(&units, HexCell(current.ChartSeriesControls.DimensionIndexes, N), unitText);
    // An unknown unit and blank text both leave the result Refused.
    if (slot == data::kNoIndex || unitText.trimmed().isEmpty()) return change;
    if (slot == AssignedUnitSlot(current, N)) {
        change.Result = R::Unchanged;
        return change;
    }
    // This is used only to name the file in a conversion error.
    const QString where = storedFile.isEmpty() ? current.SiteFileName : storedFile;
    auto site = std::make_unique<data::TSiteDownload>(current);
    auto model = std::make_unique<TChartModel>(*site, &units, shown.Options);
    model->SensorFormat = shown.SensorFormat;
    QString failure;
    // The lambda captures failure by reference, which is why Sink is set to notes before the model
    // leaves this function.
    model->Sink = [&](data::MessageKind kind, const QString& text) {
        if (kind == data::MessageKind::Error) {
            if (failure.isEmpty()) failure = text;
        } else if (notes) {
            notes(kind, text);
        }
    };
    const bool converted = model->SeriesControlComboBoxChange(N, unitText);
    if (!converted || !failure.isEmpty()) {
        change.Result = R::Failed;
        change.Error = (where.isEmpty() ? QString() : where + ": ") + failure;
        return change;
    }
    // The minimum, maximum and average readings drawn beside the PRN's stay drawn, in their own units.
    if (shown.MainChart.Series.size() > size_t(DataColumns(current.Files.Prn.Data))) {
        const std::pair<const data::TSiteDownloadFile*, const char*> companions[] = {
            {&site->Files.Min, "MIN-"}, {&site->Files.Max, "MAX-"}, {&site->Files.Avg, "AVG-"}};
        for (const auto& [file, prefix] : companions)
            if (!file->Data.isEmpty()) model->LoadPRNData(file->Data, true, true, false, prefix);
    }
    if (!storedFile.isEmpty()) {
        QString error;
        // A ".lsf" name, in any case, saves the whole copied site; any other name gets only its
        // rewritten PRN text.
        const bool written = QFileInfo(storedFile).suffix().compare("lsf", Qt::CaseInsensitive) == 0
                                 ? site->SaveFile(storedFile, &error)
                                 : platform::WriteFileAtomically(storedFile, site->Files.Prn.Data, &error);
        if (!written) {
            change.Result = R::Failed;
            // The file name is prefixed only when the writer's message does not already contain
            // it.
            change.Error = error.contains(storedFile) ? error : storedFile + ": " + error;
            return change;
        }
    }
    // The charts are drawn afresh from the rewritten text; the title stays what it was.
    model->MainChart.Title = shown.MainChart.Title;
    model->ClockResetChart.Title = shown.ClockResetChart.Title;
    // From here on, the returned model reports straight to the caller's notes.
    model->Sink = notes;
    change.Result = R::Changed;
    change.Site = std::move(site);
    change.Model = std::move(model);
    return change;
}

}  // namespace tarvik::charts

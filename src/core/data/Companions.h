#pragma once
// The MIN, MAX and AVG companions of a PRN file, and the wrong-bank removal that multiplexed files (the PRN
// and its companions alike) go through: when both halves of a line carry the same bank's status, the half
// that cannot be right is blanked.

#include "data/DataFileOutput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace tarvik::data {

// The wrong-bank removal a line at a time.
class WrongBankFilter {
public:
    WrongBankFilter(const QString& notForGraphingValue, int dateAndTimeColumns);
    // Line 6 decides: the removal applies when two of its headings name a parallel status.
    void Headings(QByteArrayView line6);
    bool Active() const { return p2_ >= 0; }
    // Line `index` (from 0) as it is to be written: `line` itself, or the changed line in `scratch`, with
    // `changed` set.
    QByteArrayView Filter(qsizetype index, QByteArrayView line, QByteArray& scratch, bool& changed) const;

private:
    int p1_ = -1, p2_ = -1;
    int dateAndTimeColumns_;
    QByteArray nfg_; // right-justified in 10
};

// One companion file. Multiplexed data is written twice, as decoded and with the wrong-bank removal,
// since the removal applies to the companions only when it changed the PRN, which is known at the end.
class CompanionFile {
public:
    CompanionFile(std::unique_ptr<DataFileOutput> plain, std::unique_ptr<DataFileOutput> filtered,
                  const QString& notForGraphingValue);
    void Line(QByteArrayView line);
    void Spill();
    // The output to keep, given whether the removal changed the PRN.
    DataFileOutput& Chosen(bool prnChanged);
    DataFileOutput* Other(bool prnChanged);

private:
    std::unique_ptr<DataFileOutput> plain_, filtered_;
    WrongBankFilter filter_;
    qsizetype index_ = 0;
    QByteArray scratch_;
};

} // namespace tarvik::data

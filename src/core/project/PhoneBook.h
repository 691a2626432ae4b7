#pragma once
// The phone book: named sites with their telephone numbers or network addresses ("Phonebook.ini").

#include <QString>
#include <QStringList>

#include <vector>

namespace tarvik::project {

struct TPhoneBookEntry {
    QString Site;
    QString Number;
};

class TPhoneBook {
public:
    static constexpr int kSpareRows = 100;

    // The rows in order (spare rows are not kept; RowsWithSpares adds them).
    std::vector<TPhoneBookEntry> Rows;
    // The loaded file's name without its last extension.
    QString Label;

    // Every section other than "Index" and "Defaults" is a site, in file order; a missing file is empty.
    bool LoadPhoneNumbers(const QString& PhoneBookFileName, QString* error = nullptr);
    // Rows without a number are left out; a repeated site name stores its first row's number.
    bool SavePhoneNumbers(const QString& PhoneBookFileName, QString* error = nullptr);
    // A new phone book: one row with the site " " and no number.
    void ClearPhoneNumbers();

    std::vector<TPhoneBookEntry> RowsWithSpares() const;
    // The address selector's list: the serial ports, then "site | number" per row with a number.
    QStringList AddressEntries(const QStringList& ports) const;
    // After an edit of row `row` (1 = first): writes "site | number" into the selector at row + ports - 1, or
    // appends it when the selector is shorter. Nothing when the site or number is empty.
    void UpdateAddressSelector(QStringList& selector, int portCount, int row) const;

    // Adds a site or changes its number. Site names are section names: not "Index" or "Defaults", no "]" or
    // line break, not blank.
    bool Add(const QString& site, const QString& number, QString* error);
    bool Remove(const QString& site, QString* error);
};

}  // namespace tarvik::project

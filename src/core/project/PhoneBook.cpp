/*
 * Holds the phone book as ordered site and number rows, stored in an INI file where each site is a
 * section with a Number key. The file also has an Index section and a Defaults section holding the
 * entry count. Add and Remove edit the rows. The address helpers turn rows into "site | number"
 * strings that follow the serial ports in a selector.
 */
#include "project/PhoneBook.h"

#include "platform/Ini.h"

#include <QFile>
#include <QFileInfo>

namespace tarvik::project {

namespace {
QString BaseName(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    // Only the last extension is cut, so "Phonebook.old.ini" gives "Phonebook.old".
    return dot < 0 ? name : name.left(dot);
}
}  // namespace

bool TPhoneBook::LoadPhoneNumbers(const QString& PhoneBookFileName, QString* error) {
    Label = BaseName(PhoneBookFileName);
    Rows.clear();
    platform::IniFile ini;
    // A missing file leaves the IniFile empty, which gives an empty book and success.
    if (QFileInfo::exists(PhoneBookFileName) && !ini.load(PhoneBookFileName, error)) return false;
    for (const QString& section : ini.sections()) {
        if (section == "Index" || section == "Defaults") continue;
        Rows.push_back({section, ini.readString(section, "Number")});
    }
    return true;
}

bool TPhoneBook::SavePhoneNumbers(const QString& PhoneBookFileName, QString* error) {
    Label = BaseName(PhoneBookFileName);
    platform::IniFile ini;
    int count = 0;
    for (const TPhoneBookEntry& row : Rows) {
        QString number;
        // The inner search finds the first row with this site. With rows A=1, B=(empty), A=2, only
        // A=1 is stored: B has no number, the second A finds its section already written, and
        // count ends at 1.
        for (const TPhoneBookEntry& r : Rows)
            if (r.Site == row.Site) {
                number = r.Number;
                break;
            }
        if (!number.isEmpty() && !ini.sectionExists(row.Site)) {
            ini.writeString("Index", row.Site, "#");
            ini.writeString(row.Site, "Number", number);
            ++count;
        }
        // This is rewritten on every pass, so it ends as the number of sites stored. With no rows,
        // Defaults is not written at all.
        ini.writeInteger("Defaults", "_Entries", count);
    }
    // The file is replaced as a whole, atomically: the old one stays until the new one is complete.
    return ini.save(PhoneBookFileName, error);
}

void TPhoneBook::ClearPhoneNumbers() {
    Rows.clear();
    Label.clear();
    Rows.push_back({" ", {}});
}

std::vector<TPhoneBookEntry> TPhoneBook::RowsWithSpares() const {
    auto rows = Rows;
    rows.resize(rows.size() + kSpareRows);
    return rows;
}

QStringList TPhoneBook::AddressEntries(const QStringList& ports) const {
    QStringList out = ports;
    for (const auto& r : Rows) out << r.Site + " | " + r.Number;
    return out;
}

void TPhoneBook::UpdateAddressSelector(QStringList& selector, int portCount, int row) const {
    if (row < 1 || row > static_cast<int>(Rows.size())) return;
    const TPhoneBookEntry& e = Rows[static_cast<size_t>(row - 1)];
    if (e.Site.isEmpty() || e.Number.isEmpty()) return;
    const QString entry = e.Site + " | " + e.Number;
    // With 2 ports and row 3, the entry goes to index 4. A selector of 4 items or fewer gets it
    // appended instead.
    if (selector.size() < row + portCount)
        selector << entry;
    else
        selector[row + portCount - 1] = entry;
}

bool TPhoneBook::Add(const QString& site, const QString& number, QString* error) {
    // These characters would break a section header or key line in the INI file, and the two
    // reserved names are skipped on load.
    if (site.trimmed().isEmpty() || site == "Index" || site == "Defaults" || site.contains(']') ||
        site.contains('\n') || site.contains('\r') || site.contains('=') || site.startsWith('[') ||
        site.startsWith(';')) {
        if (error) *error = QString("\"%1\" cannot be a site name in a phone book.").arg(site);
        return false;
    }
    if (number.trimmed().isEmpty() || number.contains('\n') || number.contains('\r')) {
        if (error) *error = QString("\"%1\" is not a telephone number or address.").arg(number);
        return false;
    }
    // Site names must match exactly, letter case included. A repeated Add only replaces the
    // trimmed number.
    for (auto& r : Rows)
        if (r.Site == site) {
            r.Number = number.trimmed();
            return true;
        }
    Rows.push_back({site, number.trimmed()});
    return true;
}

bool TPhoneBook::Remove(const QString& site, QString* error) {
    const auto before = Rows.size();
    // Every row with this site is removed, duplicates included.
    std::erase_if(Rows, [&](const TPhoneBookEntry& r) { return r.Site == site; });
    if (Rows.size() == before) {
        if (error) *error = QString("The phone book has no site \"%1\".").arg(site);
        return false;
    }
    return true;
}

}  // namespace tarvik::project

#pragma once
// The phone book page: sites and their numbers or addresses, the loaded book's name, new/open/save, Connect
// and Disconnect. The address selector's entries follow the rows as they are edited.

#include "project/PhoneBook.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace tarvik::gui {

class TMainWindow;

class TPhoneBookPage final : public QWidget {
    Q_OBJECT
public:
    explicit TPhoneBookPage(TMainWindow& main);

    void LoadPhoneNumbers(const QString& file);
    void SavePhoneNumbers(const QString& file);
    void ClearPhoneNumbers();
    // The rows as the page shows them, spare rows left out.
    std::vector<project::TPhoneBookEntry> Rows() const;
    QTableWidget* Table() const { return table_; }
    QString Label() const;

private:
    void Fill(const std::vector<project::TPhoneBookEntry>& rows);
    void RowEdited(int row);
    void Connect();

    TMainWindow& main_;
    QTableWidget* table_;
    QLabel* label_;
    bool filling_ = false;
};

}  // namespace tarvik::gui

/*
 * Edits a phone book as a two-column table of sites and their numbers or addresses, always
 * followed by project::TPhoneBook::kSpareRows blank rows for new entries. Loading and saving go
 * through project::TPhoneBook, and the label shows the book file's base name. After each load or
 * cell edit the main window's address bar is rebuilt from the rows; the bar's signals are blocked
 * during the rebuild and its typed text is restored. Connect copies a selected row into the
 * address bar and asks the main window to connect. The filling_ flag keeps the table's own refills
 * from being handled as user edits.
 */
#include "PhoneBookPage.h"

#include "GuiOperator.h"
#include "MainWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik::gui {

namespace {
// The filter uses '|' to separate the description from the pattern, the form the operator's file
// choosers take on the other pages too.
const char* kFilter = " Tarvik phone book (*.ini) | *.ini";
}

TPhoneBookPage::TPhoneBookPage(TMainWindow& main) : main_(main) {
    setObjectName("PhoneBookPage");
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName("PhoneBookGrid");
    table_->setHorizontalHeaderLabels({tr("Site"), tr("Phone Numbe/URL:Port/IP Address:Port")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setAccessibleName(tr("Phone book"));
    label_ = new QLabel(this);
    label_->setObjectName("ActivePhonebookLabel");
    auto* newBook = new QPushButton(tr("&New"), this);
    auto* open = new QPushButton(tr("&Open..."), this);
    auto* save = new QPushButton(tr("&Save..."), this);
    auto* connectButton = new QPushButton(tr("&Connect"), this);
    auto* disconnectButton = new QPushButton(tr("&Disconnect"), this);
    connectButton->setToolTip(tr("Call a remote datalogger"));
    auto* buttons = new QHBoxLayout;
    for (auto* b : {newBook, open, save, connectButton, disconnectButton}) {
        // The accessible name drops '&' and "...", so "&Open..." becomes "Open".
        b->setAccessibleName(b->text().remove('&').remove("..."));
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QHBoxLayout;
    auto* title = new QLabel(tr("Phone book:"), this);
    title->setBuddy(table_);
    caption->addWidget(title);
    caption->addWidget(label_, 1);
    layout->addLayout(caption);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    connect(newBook, &QPushButton::clicked, this, &TPhoneBookPage::ClearPhoneNumbers);
    connect(open, &QPushButton::clicked, this, [this] {
        const auto file = main_.Operator().ChooseOpenFile(tr("Choose a phone book to load"),
                                                          main_.Session().ActiveProjectPath + "/", kFilter);
        if (file) LoadPhoneNumbers(*file);
    });
    connect(save, &QPushButton::clicked, this, [this] {
        const auto file = main_.Operator().ChooseSaveFile(
            tr("Save Phonebook as"), main_.Session().ActiveProjectPath + "/", label_->text() + ".ini", kFilter);
        if (file) SavePhoneNumbers(*file);
    });
    connect(connectButton, &QPushButton::clicked, this, &TPhoneBookPage::Connect);
    connect(disconnectButton, &QPushButton::clicked, &main_, &TMainWindow::HangUp);
    // Every cell edit, in either column, is handled per row.
    connect(table_, &QTableWidget::cellChanged, this, [this](int row, int) { RowEdited(row); });
}

void TPhoneBookPage::Fill(const std::vector<project::TPhoneBookEntry>& rows) {
    // The flag is raised while items are set, so the cellChanged signals this causes are ignored
    // by RowEdited. Resetting to zero rows first discards all old items. Three entries give 3 +
    // kSpareRows rows, the last kSpareRows of them blank.
    filling_ = true;
    table_->setRowCount(0);
    table_->setRowCount(int(rows.size()) + project::TPhoneBook::kSpareRows);
    for (int r = 0; r < table_->rowCount(); ++r) {
        const bool used = r < int(rows.size());
        table_->setItem(r, 0, new QTableWidgetItem(used ? rows[size_t(r)].Site : QString()));
        table_->setItem(r, 1, new QTableWidgetItem(used ? rows[size_t(r)].Number : QString()));
    }
    filling_ = false;
}

void TPhoneBookPage::LoadPhoneNumbers(const QString& file) {
    project::TPhoneBook book;
    QString error;
    // An empty file name skips loading. The table then shows only spare rows, and the label
    // becomes empty. A failed load is reported only when it gave an error text, and the table
    // still shows whatever the book holds.
    if (!file.isEmpty() && !book.LoadPhoneNumbers(file, &error) && !error.isEmpty())
        main_.Operator().ShowMessage(reporting::TMessageKind::Error, error);
    label_->setText(QFileInfo(file).completeBaseName());
    Fill(book.Rows);
    auto* address = main_.AddressBar();
    const QString text = address->currentText();
    const QSignalBlocker block(address);
    address->clear();
    // The address entries are built from the book together with the main window's list of
    // available COM ports.
    address->addItems(book.AddressEntries(main_.AvailableComPortsList));
    address->setEditText(text);
}

std::vector<project::TPhoneBookEntry> TPhoneBookPage::Rows() const {
    std::vector<project::TPhoneBookEntry> rows;
    // Missing items are read as empty strings.
    for (int r = 0; r < table_->rowCount(); ++r) {
        const QString site = table_->item(r, 0) ? table_->item(r, 0)->text() : QString();
        const QString number = table_->item(r, 1) ? table_->item(r, 1)->text() : QString();
        rows.push_back({site, number});
    }
    while (!rows.empty() && rows.back().Site.isEmpty() && rows.back().Number.isEmpty()) rows.pop_back();
    return rows;
}

QString TPhoneBookPage::Label() const {
    return label_->text();
}

void TPhoneBookPage::SavePhoneNumbers(const QString& file) {
    project::TPhoneBook book;
    book.Rows = Rows();
    QString error;
    if (!book.SavePhoneNumbers(file, &error)) main_.Operator().ShowMessage(reporting::TMessageKind::Error, error);
    // The label takes the new name even when saving failed.
    label_->setText(QFileInfo(file).completeBaseName());
}

void TPhoneBookPage::ClearPhoneNumbers() {
    label_->clear();
    // The single row has a space as its site. Because Rows trims only rows whose site is empty,
    // this row survives Rows and Save.
    Fill({{" ", {}}});
}

void TPhoneBookPage::RowEdited(int row) {
    if (filling_) return;
    // Table rows past the last spare keep the page's promise of spare rows.
    if (row >= table_->rowCount() - project::TPhoneBook::kSpareRows) {
        // Blocking keeps the new blank items from re-entering RowEdited.
        const QSignalBlocker block(table_);
        const int add = row - (table_->rowCount() - project::TPhoneBook::kSpareRows) + 1;
        for (int i = 0; i < add; ++i) {
            const int r = table_->rowCount();
            table_->insertRow(r);
            table_->setItem(r, 0, new QTableWidgetItem);
            table_->setItem(r, 1, new QTableWidgetItem);
        }
    }
    project::TPhoneBook book;
    book.Rows = Rows();
    auto* address = main_.AddressBar();
    QStringList entries;
    for (int i = 0; i < address->count(); ++i) entries << address->itemText(i);
    // The current address-bar items are handed over with the COM port count and the edited row
    // counted from 1. The list is then written back into the address bar.
    book.UpdateAddressSelector(entries, int(main_.AvailableComPortsList.size()), row + 1);
    const QString text = address->currentText();
    const QSignalBlocker block(address);
    address->clear();
    address->addItems(entries);
    address->setEditText(text);
}

void TPhoneBookPage::Connect() {
    const int row = table_->currentRow();
    // Needs a selected row that lies within Rows(), so a selected spare row below the last entry
    // does nothing.
    if (row < 0) return;
    const auto rows = Rows();
    if (row >= int(rows.size())) return;
    const QString previous = main_.AddressBar()->currentText();
    // The address is written as "Site | Number". The text typed before is passed along to
    // ConnectToAddress.
    main_.AddressBar()->setEditText(rows[size_t(row)].Site + " | " + rows[size_t(row)].Number);
    main_.ConnectToAddress(previous);
}

}  // namespace tarvik::gui

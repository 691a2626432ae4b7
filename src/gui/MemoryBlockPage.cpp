/*
 * Lets the user type an inclusive start and end address in hexadecimal and emits readRequested
 * with that range once Range accepts it. Reading the logger happens elsewhere; the result comes
 * back through ShowBlock, which writes a status line and replaces the hex dump. SetBusy disables
 * the button while a read runs, and HexDump does the text layout.
 */
#include "MemoryBlockPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace tarvik::gui {

namespace {

// Largest block the page reads at once: a whole 4 MB memory would not be readable as text anyway.
constexpr int kMaxBlock = 0x10000;
// Highest address ParseAddress accepts; the error text in Range quotes the same bound.
constexpr int kMaxAddress = 0x3FFFFF;

// Strips surrounding spaces and one optional "0x", "0X" or "$" prefix, then reads the rest as
// hexadecimal. For example, " $1F00 " gives 0x1F00, while "G1", "-1", "400000" and a bare "0x" all
// give nullopt.
std::optional<int> ParseAddress(QString text) {
    text = text.trimmed();
    // The prefix is one character for '$' and two for "0x", so the cut length is chosen by which
    // prefix matched.
    if (text.startsWith("0x", Qt::CaseInsensitive) || text.startsWith('$')) text = text.mid(text.startsWith('$') ? 1 : 2);
    bool ok = false;
    const int v = text.toInt(&ok, 16);
    if (!ok || v < 0 || v > kMaxAddress) return std::nullopt;
    return v;
}

}  // namespace

// Each row starts with the address as six upper-case hex digits and two spaces, then sixteen byte
// columns, then the printable ASCII characters with every other byte shown as '.'. A short last
// row is padded with three spaces per missing byte so its text column lines up. For example, bytes
// "AB" at 0x100 give "000100  41 42 ", padding, then "AB". Empty input gives an empty string.
QString HexDump(const QByteArray& bytes, int firstAddress) {
    QStringList lines;
    for (qsizetype i = 0; i < bytes.size(); i += 16) {
        const QByteArray row = bytes.mid(i, 16);
        QString hex, text;
        for (qsizetype k = 0; k < 16; ++k) {
            if (k < row.size()) {
                const auto b = static_cast<uint8_t>(row[k]);
                hex += QString("%1 ").arg(b, 2, 16, QChar('0')).toUpper();
                text += b >= 0x20 && b < 0x7F ? QChar(b) : QChar('.');
            } else {
                hex += "   ";
            }
            // An extra space after the eighth column splits each row into two groups of eight,
            // padded columns included.
            if (k == 7) hex += ' ';
        }
        lines << QString("%1  %2 %3").arg(firstAddress + i, 6, 16, QChar('0')).toUpper().arg(hex, text);
    }
    return lines.join('\n');
}

TMemoryBlockPage::TMemoryBlockPage(QWidget* parent) : QWidget(parent) {
    setObjectName("MemoryBlockPage");
    start_ = new QLineEdit("0");
    stop_ = new QLineEdit("FF");
    start_->setAccessibleName(tr("Start address"));
    stop_->setAccessibleName(tr("End address"));
    start_->setToolTip(tr("Hexadecimal"));
    stop_->setToolTip(tr("Hexadecimal, included"));
    read_ = new QPushButton(tr("Read Memory Block"));
    read_->setAccessibleName(read_->text());
    state_ = new QLabel;
    state_->setObjectName("MemoryBlockState");
    dump_ = new QPlainTextEdit;
    dump_->setReadOnly(true);
    dump_->setAccessibleName(tr("Memory"));
    dump_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    dump_->setFont(mono);
    auto* form = new QFormLayout;
    form->addRow(tr("Start address:"), start_);
    form->addRow(tr("End address:"), stop_);
    auto* row = new QHBoxLayout;
    row->addLayout(form);
    row->addWidget(read_, 0, Qt::AlignBottom);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(state_);
    layout->addWidget(dump_, 1);
    // An invalid range shows its error and emits nothing; a valid one clears the old status first.
    connect(read_, &QPushButton::clicked, this, [this] {
        int a = 0, b = 0;
        QString error;
        if (!Range(&a, &b, &error)) {
            state_->setText(error);
            return;
        }
        state_->clear();
        emit readRequested(a, b);
    });
}

// Both fields are parsed before either is judged, and the message quotes the start field when it
// is bad, otherwise the end field. The output pointers are written only on success.
bool TMemoryBlockPage::Range(int* start, int* stop, QString* error) const {
    const auto a = ParseAddress(start_->text());
    const auto b = ParseAddress(stop_->text());
    if (!a || !b) {
        *error = tr("\"%1\" is not a memory address (hexadecimal, 0 to 3FFFFF).").arg(!a ? start_->text() : stop_->text());
        return false;
    }
    if (*b < *a) {
        *error = tr("The end address comes before the start address.");
        return false;
    }
    // The end is included, so 0 to FFFF is 0x10000 bytes and just allowed, while 0 to 10000 is
    // rejected.
    if (*b - *a + 1 > kMaxBlock) {
        *error = tr("A block of at most %1 bytes is read at once.").arg(kMaxBlock);
        return false;
    }
    *start = *a;
    *stop = *b;
    return true;
}

// An empty failure shows the byte count and the start address in hex. The dump is filled either
// way, so bytes returned with a failure stay visible.
void TMemoryBlockPage::ShowBlock(const QByteArray& bytes, int start, const QString& failure) {
    state_->setText(failure.isEmpty() ? tr("%1 bytes from %2").arg(bytes.size()).arg(start, 0, 16).toUpper()
                                      : failure);
    dump_->setPlainText(HexDump(bytes, start));
}

void TMemoryBlockPage::SetBusy(bool busy) {
    read_->setEnabled(!busy);
}

}  // namespace tarvik::gui

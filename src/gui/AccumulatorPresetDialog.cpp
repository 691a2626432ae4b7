/*
 * Shows five accumulator values in spin boxes that stay disabled, together with OK, until
 * ReadAccumulators succeeds, so a value the logger never sent cannot be written back. Reading and
 * writing each run as a logger job through TLoggerActions, which connects and disconnects around
 * it. The completion callbacks either fill in the widgets or close the dialog.
 */
#include "AccumulatorPresetDialog.h"

#include "workflows/LoggerOperations.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace tarvik::gui {

TAccumulatorPresetDialog::TAccumulatorPresetDialog(TLoggerActions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)) {
    setObjectName("AccumulatorPresetDialog");
    setWindowTitle(tr("Accumulator Preset"));
    auto* form = new QFormLayout;
    for (int a = 1; a <= 5; ++a) {
        auto* box = new QSpinBox;
        // 0-99: the accumulators count in base-100 digits.
        box->setRange(0, 99);
        const QString caption = tr("Accumulator %1:").arg(a);
        box->setAccessibleName(caption);
        box->setEnabled(false);
        values_[static_cast<std::size_t>(a - 1)] = box;
        form->addRow(caption, box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setAccessibleName(tr("OK"));
    ok_->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TAccumulatorPresetDialog::Write);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TAccumulatorPresetDialog::ReadAccumulators() {
    if (!actions_.CanRun()) {
        reject();
        return;
    }
    // Shared by the job and its completion callback, which copies the read values into the spin
    // boxes.
    auto values = std::make_shared<std::array<int, 5>>();
    actions_.Run(
        "read accumulators", "Reading strobe value", TLoggerActions::ConnectAndDisconnect,
        [values](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::ReadAccumulators(ctx, *values);
        },
        [this, values](bool ok) {
            // A failed read closes the dialog; until a read succeeds, the boxes and OK stay
            // disabled.
            if (!ok) {
                reject();
                return;
            }
            for (std::size_t i = 0; i < 5; ++i) {
                values_[i]->setValue((*values)[i]);
                values_[i]->setEnabled(true);
            }
            ok_->setEnabled(true);
        });
}

void TAccumulatorPresetDialog::Write() {
    if (!actions_.CanRun()) return;
    // The values are copied out of the spin boxes before the job starts, so the job never touches
    // the widgets.
    std::array<int, 5> values{};
    for (std::size_t i = 0; i < 5; ++i) values[i] = values_[i]->value();
    // Stops a second press of OK while the write job runs; the dialog closes in either outcome, so
    // OK is never enabled again.
    ok_->setEnabled(false);
    actions_.Run(
        "preset accumulators", "Setting strobe", TLoggerActions::ConnectAndDisconnect,
        [values](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::AccumulatorPreset(ctx, values);
        },
        [this](bool ok) {
            emit resultShown(ok ? tr("Accumulator preset complete.") : tr("The accumulators were not preset"));
            done(ok ? Accepted : Rejected);
        });
}

}  // namespace tarvik::gui

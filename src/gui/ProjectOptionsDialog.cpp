/*
 * Builds the project options dialog: nine tabbed, scrolling pages of widgets that mirror the
 * project's communication, downloading, processing, graphing, audio and analysis settings. The
 * constructor builds every page and then copies the project into the widgets with
 * LoadProjectToProjectPreferencesForm. That load raises loading_, so the checkbox rules wired
 * through Rule stay quiet while values are set. OK runs accept, which checks the widgets and
 * copies them back into the project with LoadProjectPreferencesFormGUIToProject, then saves to
 * SettingsFile when one is set. TCommFields groups the per-generation link widgets, and the
 * *Defaults functions supply the values those widgets fall back to under "Use Defaults".
 */
#include "ProjectOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvik::gui {

namespace {

// kDirectBauds fills the direct and packet baud dropdowns. kValidBauds is the wider set accepted
// when direct baud rates are stored, so a typed rate such as 9600 or 19200 passes the check even
// though it is not in the dropdown.
const QStringList kDirectBauds{"1200", "2400", "4800", "38400", "57600", "115200"};
const QStringList kValidBauds{"1200",  "2400",  "4800",   "9600",   "14400",  "19200",
                              "38400", "57600", "115200", "230400", "460800", "921600"};

// Uses the settings key as both object name and accessible name. The range starts at 0, so
// negative values cannot be entered; callers lower max for ports, sizes and day counts.
QSpinBox* Spin(const QString& name, int max = 1000000) {
    auto* s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(0, max);
    s->setAccessibleName(name);
    return s;
}

// The object name is the settings key, while the accessible name is the visible text, so screen
// readers announce the label rather than the key.
QCheckBox* Box(const QString& text, const QString& name) {
    auto* b = new QCheckBox(text);
    b->setObjectName(name);
    b->setAccessibleName(text);
    return b;
}

// The key doubles as accessible name; text fields hold values that are validated or stored as
// plain strings.
QLineEdit* Edit(const QString& name) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setAccessibleName(name);
    return e;
}

// Index 0 stands for generation 1 and index 1 for generation 2; loading subtracts one and storing
// adds one.
QComboBox* GenerationSelector(const QString& name) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->addItems({QObject::tr("Gen. 1"), QObject::tr("Gen. 2")});
    c->setAccessibleName(QObject::tr("Default logger generation"));
    return c;
}

// The scroll area lets tall pages fit the fixed 1040x660 starting size; widgetResizable stretches
// the page to the area's width instead of keeping its own size hint.
QWidget* Scrolled(QWidget* page) {
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

}  // namespace

// The time-out depends only on the baud: 1200 gives 4, any other rate gives 2. For example "9600"
// converts to 9600 and gives 2, and empty or non-numeric baud text converts to 0 and also gives 2.
// Only generation 2 selects the set ending in 512; any other number, including 0 or 3, gets the
// first-generation set.
TCommDefaults DirectDefaults(int generation, int baud) {
    const int timeOut = baud == 1200 ? 4 : 2;
    if (generation == 2) return {2, timeOut, false, false, false, 0, 0, 512};
    return {2, timeOut, false, true, false, 0, 0, 64};
}
// Unlike the direct defaults, modem defaults do not depend on the baud rate, only on the
// generation.
TCommDefaults ModemDefaults(int generation) {
    if (generation == 2) return {4, 4, false, false, false, 0, 0, 512};
    return {4, 4, true, true, true, 675, 10, 64};
}
// Packet and socket defaults are identical for generation 1 and differ only in the sixth value for
// generation 2.
TCommDefaults PacketDefaults(int generation) {
    if (generation == 2) return {4, 1, false, false, false, 10, 0, 512};
    return {4, 1, false, false, false, 125, 0, 64};
}
TCommDefaults SocketDefaults(int generation) {
    if (generation == 2) return {4, 1, false, false, false, 0, 0, 512};
    return {4, 1, false, false, false, 125, 0, 64};
}

// Baud is null for modem and socket groups, which are built without a baud box, so it is skipped
// there. Stored values are shown as they are even when Use Defaults is on; Fill is not called.
// SetEnabled at the end greys the advanced fields whenever the defaults box is ticked.
void TCommFields::Load(const project::TCommunicationSettings& s) {
    if (Baud) Baud->setCurrentText(QString::number(s.BaudRate));
    UseDefaults->setChecked(s.UseDefaultTimeOuts);
    Retries->setValue(s.RetriesOnErrors);
    TimeOut->setValue(s.TimeOut);
    Latency->setValue(s.MaximumLatency);
    InterChar->setValue(s.InterCharacterDelay);
    Block->setValue(s.DownloadBlockSize);
    WaitSend->setChecked(s.WaitForStarToSend);
    WaitClock->setChecked(s.WaitForStarToSendSetClock);
    WaitEnd->setChecked(s.WaitForStartAtEnd);
    SetEnabled(!s.UseDefaultTimeOuts);
}

// BaudRate is not written here; the caller validates and stores baud rates itself, so these lines
// never overwrite them.
void TCommFields::Store(project::TCommunicationSettings& s) const {
    s.UseDefaultTimeOuts = UseDefaults->isChecked();
    s.RetriesOnErrors = Retries->value();
    s.TimeOut = TimeOut->value();
    s.MaximumLatency = Latency->value();
    s.InterCharacterDelay = InterChar->value();
    s.DownloadBlockSize = Block->value();
    s.WaitForStarToSend = WaitSend->isChecked();
    s.WaitForStarToSendSetClock = WaitClock->isChecked();
    s.WaitForStartAtEnd = WaitEnd->isChecked();
}

// Only the widgets change; the project receives these values on OK through Store.
void TCommFields::Fill(const TCommDefaults& d) {
    Retries->setValue(d.Retries);
    TimeOut->setValue(d.TimeOut);
    WaitSend->setChecked(d.WaitSend);
    WaitClock->setChecked(d.WaitClock);
    WaitEnd->setChecked(d.WaitEnd);
    Latency->setValue(d.Latency);
    InterChar->setValue(d.InterChar);
    Block->setValue(d.Block);
}

// UseDefaults and Baud are left out, so the user can always untick the box to edit the fields
// again.
void TCommFields::SetEnabled(bool enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{Retries, TimeOut, Latency, InterChar, Block, WaitSend, WaitClock, WaitEnd})
        w->setEnabled(enabled);
}

// A null modems leaves both modem device lists empty. socketPage_ is kept so a bad keep-active
// period and Ctrl+Shift+T can switch to that tab. The load comes last because it writes into every
// widget the page builders create.
TProjectOptionsDialog::TProjectOptionsDialog(project::THollindeProject& project, QWidget* parent,
                                             const project::TModemService* modems)
    : QDialog(parent), project_(project), modems_(modems) {
    setObjectName("ProjectOptionsDialog");
    setWindowTitle(tr("Project Options"));
    resize(1040, 660);
    tabs_ = new QTabWidget(this);
    tabs_->addTab(Scrolled(DirectPage()), tr("Direct Communication"));
    tabs_->addTab(Scrolled(ModemPage()), tr("Modem Communication"));
    tabs_->addTab(Scrolled(TcpPage(true)), tr("TCP/IP Communication"));
    socketPage_ = Scrolled(TcpPage(false));
    tabs_->addTab(socketPage_, tr("Serial Over TCP/IP"));
    tabs_->addTab(Scrolled(DownloadingPage()), tr("Downloading"));
    tabs_->addTab(Scrolled(ProcessingPage()), tr("Processing"));
    tabs_->addTab(Scrolled(GraphingPage()), tr("Graphing"));
    tabs_->addTab(Scrolled(AudioPage()), tr("Audio"));
    tabs_->addTab(Scrolled(AnalysisPage()), tr("Analysis"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OkButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    LoadProjectToProjectPreferencesForm(project_);
}

// Signals raised while loading_ is true are dropped. Without this guard, ticking a defaults box
// during loading would overwrite the loaded values with defaults. apply is copied into the lambda,
// so the caller's temporary may go away.
void TProjectOptionsDialog::Rule(QCheckBox* box, std::function<void(bool)> apply) {
    connect(box, &QCheckBox::toggled, this, [this, apply](bool checked) {
        if (!loading_) apply(checked);
    });
}

// Builds one generation's group: an optional editable baud box, the use-defaults box and a hidden
// panel of eight advanced fields. The page's single checkable advanced button shows or hides the
// panels of both generations at once. f.Defaults is read only when the box is toggled, so callers
// must set it after this returns. f is captured by reference and lives in a member array, so it
// outlives the lambda.
QWidget* TProjectOptionsDialog::CommGroup(TCommFields& f, const QString& prefix, const QString& title, bool baud,
                                          const QStringList& bauds, const QString& useDefaultsText, QWidget* advanced) {
    auto* group = new QGroupBox(title);
    auto* form = new QFormLayout(group);
    if (baud) {
        f.Baud = new QComboBox;
        f.Baud->setObjectName(prefix + ".Baud");
        f.Baud->setEditable(true);
        f.Baud->addItems(bauds);
        f.Baud->setAccessibleName(tr("Baud rate"));
        form->addRow(tr("Baud rate:"), f.Baud);
    }
    f.UseDefaults = Box(useDefaultsText, prefix + ".UseDefaults");
    form->addRow(f.UseDefaults);
    auto* adv = new QWidget;
    auto* advForm = new QFormLayout(adv);
    advForm->setContentsMargins(0, 0, 0, 0);
    f.Retries = Spin(prefix + ".Retries");
    f.TimeOut = Spin(prefix + ".TimeOut");
    f.Latency = Spin(prefix + ".Latency");
    f.InterChar = Spin(prefix + ".InterChar");
    f.Block = Spin(prefix + ".Block");
    f.WaitSend = Box(tr("Wait for synchronization code to send data"), prefix + ".WaitSend");
    f.WaitClock = Box(tr("Wait for synchronization code to set clock"), prefix + ".WaitClock");
    f.WaitEnd = Box(tr("Wait for end of packet marker"), prefix + ".WaitEnd");
    advForm->addRow(tr("Retries on error:"), f.Retries);
    advForm->addRow(tr("Communications time-out (s):"), f.TimeOut);
    advForm->addRow(tr("Maximum latency (ms):"), f.Latency);
    advForm->addRow(tr("Inter-character delay (ms):"), f.InterChar);
    advForm->addRow(tr("Download block size:"), f.Block);
    advForm->addRow(f.WaitSend);
    advForm->addRow(f.WaitClock);
    advForm->addRow(f.WaitEnd);
    form->addRow(adv);
    // The panel starts hidden, matching the advanced button, which is created unchecked.
    adv->setVisible(false);
    // The cast relies on advanced being a QPushButton; each page builder passes its checkable
    // advanced button.
    if (advanced) connect(static_cast<QPushButton*>(advanced), &QPushButton::toggled, adv, &QWidget::setVisible);
    // Unticking only re-enables the fields; they keep the defaults just filled until edited.
    Rule(f.UseDefaults, [&f](bool checked) {
        f.SetEnabled(!checked);
        if (checked) f.Fill(f.Defaults());
    });
    return group;
}

// The port combo is editable and starts empty; SetComPorts fills and selects it after
// construction.
QWidget* TProjectOptionsDialog::DirectPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QFormLayout;
    directGen_ = GenerationSelector("Direct.Generation");
    defaultPort_ = new QComboBox;
    defaultPort_->setObjectName("Direct.DefaultComPort");
    defaultPort_->setEditable(true);
    defaultPort_->setAccessibleName(tr("Default serial port"));
    top->addRow(tr("Default logger generation:"), directGen_);
    top->addRow(tr("Default serial port:"), defaultPort_);
    layout->addLayout(top);
    auto* advanced = new QPushButton(tr("Advanced Communication Options"));
    advanced->setCheckable(true);
    auto* row = new QHBoxLayout;
    // g 0 builds generation 1 with keys such as Direct1.Baud, and g 1 builds generation 2 with
    // Direct2.*.
    for (int g = 0; g < 2; ++g) {
        auto& f = direct_[g];
        row->addWidget(CommGroup(f, QString("Direct%1").arg(g + 1), g == 0 ? tr("Gen. 1") : tr("Gen. 2"), true,
                                 kDirectBauds, tr("Use Defaults"), advanced));
        // The baud text is read when the lambda runs, not when it is built, so ticking Use
        // Defaults after picking 1200 yields a time-out of 4.
        f.Defaults = [&f, g] { return DirectDefaults(g + 1, f.Baud->currentText().toInt()); };
        // A new baud rate under "Use Defaults" applies the time-out rule again.
        connect(f.Baud, &QComboBox::currentTextChanged, this, [this, &f](const QString& text) {
            if (loading_ || !f.UseDefaults->isChecked()) return;
            // Only retries and time-out follow the baud; the other six advanced fields keep their
            // values. For example, switching to 1200 sets the time-out to 4, and switching to 4800
            // sets it back to 2.
            f.Retries->setValue(2);
            f.TimeOut->setValue(text.toInt() == 1200 ? 4 : 2);
        });
    }
    layout->addLayout(row);
    layout->addWidget(advanced, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

// Each generation gets a modem device list, a Configure button, the comm group and two dialing
// rows. Picking a device copies its Init bytes into modemBlock_[g]. Configure edits that block as
// Latin-1 text, and Store writes it into TapiConfigRec.
QWidget* TProjectOptionsDialog::ModemPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QFormLayout;
    modemGen_ = GenerationSelector("Modem.Generation");
    top->addRow(tr("Default logger generation:"), modemGen_);
    layout->addLayout(top);
    auto* advanced = new QPushButton(tr("Advanced Communication Options"));
    advanced->setCheckable(true);
    auto* row = new QHBoxLayout;
    for (int g = 0; g < 2; ++g) {
        auto& f = modem_[g];
        auto* col = new QVBoxLayout;
        auto* deviceRow = new QHBoxLayout;
        modemDevice_[g] = new QComboBox;
        modemDevice_[g]->setObjectName(QString("Modem%1.Device").arg(g + 1));
        modemDevice_[g]->setAccessibleName(tr("Modem"));
        if (modems_)
            for (const auto& d : modems_->Devices()) modemDevice_[g]->addItem(d.Name);
        auto* configure = new QPushButton(tr("Configure..."));
        // Without this, Enter pressed in the dialog could trigger Configure instead of OK.
        configure->setAutoDefault(false);
        connect(modemDevice_[g], &QComboBox::currentTextChanged, this, [this, g](const QString& name) {
            // While loading, the selection must not replace the block read from the project. If
            // several devices share a name, the last match wins.
            if (loading_ || !modems_) return;
            for (const auto& d : modems_->Devices())
                if (d.Name == name) modemBlock_[g] = d.Init;
        });
        connect(configure, &QPushButton::clicked, this, [this, g] {
            bool ok = false;
            const QString init = QInputDialog::getText(this, tr("Configure modem"), tr("Initialisation string:"),
                                                       QLineEdit::Normal, QString::fromLatin1(modemBlock_[g]), &ok);
            // Cancel leaves the block as it was; OK replaces it with the typed text encoded as
            // Latin-1.
            if (ok) modemBlock_[g] = init.toLatin1();
        });
        deviceRow->addWidget(modemDevice_[g], 1);
        deviceRow->addWidget(configure);
        col->addLayout(deviceRow);
        col->addWidget(CommGroup(f, QString("Modem%1").arg(g + 1), g == 0 ? tr("Gen. 1") : tr("Gen. 2"), false, {},
                                 tr("Use Default Timeouts"), advanced));
        // Modem groups have no baud box, so their defaults depend on the generation alone.
        f.Defaults = [g] { return ModemDefaults(g + 1); };
        auto* dial = new QFormLayout;
        dialRetries_[g] = Spin(QString("Modem%1.DialingRetries").arg(g + 1));
        dialPause_[g] = Spin(QString("Modem%1.TimeBetweenDialingRetries").arg(g + 1));
        dial->addRow(tr("Dialing retries:"), dialRetries_[g]);
        dial->addRow(tr("Time between dialing retries (s):"), dialPause_[g]);
        col->addLayout(dial);
        row->addLayout(col);
    }
    layout->addLayout(row);
    layout->addWidget(advanced, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

// Builds a use-default box and a seconds spin box for each of the open and close delays. The
// default passed in is what ticking the box restores: packets use open 5 and close 0, sockets open
// 0 and close 33.
QFormLayout* TProjectOptionsDialog::DelayRows(const QString& prefix, TDelayFields& open, int openDefault,
                                              TDelayFields& close, int closeDefault) {
    auto* delays = new QFormLayout;
    for (auto [fields, text, name, value] :
         {std::tuple{&open, tr("Use Default Connection Delay"), QString(".OpenDelay"), openDefault},
          std::tuple{&close, tr("Use Default Disconnect Delay"), QString(".CloseDelay"), closeDefault}}) {
        // mid(1) drops the leading dot, so with prefix "Socket2" the box key is
        // "Socket2.UseDefaultOpenDelay" and the spin box key is "Socket2.OpenDelay".
        fields->UseDefault = Box(text, prefix + ".UseDefault" + name.mid(1));
        fields->Value = Spin(prefix + name);
        delays->addRow(fields->UseDefault);
        delays->addRow(name == ".OpenDelay" ? tr("Connection delay (s):") : tr("Disconnect delay (s):"), fields->Value);
        // The binding values are copied into plain locals because a lambda cannot capture
        // structured bindings before C++20.
        auto* fv = fields;
        const int v = value;
        // Unticking enables the spin box but keeps the restored default until the user edits it.
        Rule(fv->UseDefault, [fv, v](bool checked) {
            fv->Value->setEnabled(!checked);
            if (checked) fv->Value->setValue(v);
        });
    }
    return delays;
}

// The packet relay's page and the plain socket's differ in their names, baud list, default delays and the
// socket's keep-active rows.
QWidget* TProjectOptionsDialog::TcpPage(bool packets) {
    // The kind is the key prefix: "Packet1.*" and "Packet2.*" for the relay page, "Socket1.*" and
    // "Socket2.*" for the socket page.
    const QString kind = packets ? "Packet" : "Socket";
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QFormLayout;
    // Binding references to the member pointers lets one code path create whichever page's port
    // box and generation box is asked for. One port box serves both generations, and Store writes
    // its value into both.
    QSpinBox*& port = packets ? packetPort_ : socketPort_;
    QComboBox*& generation = packets ? packetGen_ : socketGen_;
    port = Spin(kind + ".DefaultPort", 65535);
    generation = GenerationSelector(kind + ".Generation");
    top->addRow(tr("Default port:"), port);
    top->addRow(tr("Default logger generation:"), generation);
    layout->addLayout(top);
    auto* advanced = new QPushButton(tr("Advanced TCP/IP Communication"));
    advanced->setCheckable(true);
    auto* row = new QHBoxLayout;
    for (int g = 0; g < 2; ++g) {
        const QString prefix = kind + QString::number(g + 1);
        auto* col = new QVBoxLayout;
        auto& f = packets ? packet_[g] : socket_[g];
        // Only the packet page gets a baud box, so socket groups leave Baud null, which Load
        // tolerates.
        col->addWidget(CommGroup(f, prefix, g == 0 ? tr("Gen. 1") : tr("Gen. 2"), packets,
                                 packets ? kDirectBauds : QStringList(), tr("Use Default Timeouts"), advanced));
        // Both default functions share a signature, so the conditional yields a plain function
        // pointer that the lambda copies.
        const auto defaults = packets ? PacketDefaults : SocketDefaults;
        f.Defaults = [defaults, g] { return defaults(g + 1); };
        auto* delays = packets ? DelayRows(prefix, packetOpen_[g], 5, packetClose_[g], 0)
                               : DelayRows(prefix, socketOpen_[g], 0, socketClose_[g], 33);
        // Only the socket page has keep-active rows; keepActive_, useDefaultKeep_ and keepPeriod_
        // are indexed by generation.
        if (!packets) KeepActiveRows(delays, prefix, g);
        col->addLayout(delays);
        row->addLayout(col);
    }
    layout->addLayout(row);
    layout->addWidget(advanced, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

// The period is a text field rather than a spin box, so store checks that it holds a whole number.
// The period field is editable only when keep-active is on and the default period is off; the
// default-period box is editable only when keep-active is on.
void TProjectOptionsDialog::KeepActiveRows(QFormLayout* delays, const QString& prefix, int g) {
    keepActive_[g] = Box(tr("Keep connection active"), prefix + ".KeepConnectionActive");
    useDefaultKeep_[g] = Box(tr("Use Default keep active time"), prefix + ".UseDefaultKeepActive");
    keepPeriod_[g] = Edit(prefix + ".KeepActivePeriod");
    delays->addRow(keepActive_[g]);
    delays->addRow(useDefaultKeep_[g]);
    delays->addRow(tr("Keep active period (s):"), keepPeriod_[g]);
    Rule(keepActive_[g], [this, g](bool checked) {
        useDefaultKeep_[g]->setEnabled(checked);
        keepPeriod_[g]->setEnabled(checked && !useDefaultKeep_[g]->isChecked());
    });
    Rule(useDefaultKeep_[g], [this, g](bool checked) {
        keepPeriod_[g]->setEnabled(!checked && keepActive_[g]->isChecked());
        // The project is read at toggle time and does not change until OK. Ticking the box shows
        // 28, and unticking restores the project's stored period, not what was typed before.
        const auto& s = g == 0 ? project_.ComSettings.Socket : project_.ComSettings.Gen2Socket;
        keepPeriod_[g]->setText(QString::number(checked ? 28 : s.KeepConnectionActivePeriod));
    });
}

// A cancelled file dialog returns an empty name, which leaves the field unchanged.
void TProjectOptionsDialog::Browse(QLineEdit* field, const QString& title, const QString& folder,
                                   const QString& filter) {
    const QString file = QFileDialog::getOpenFileName(this, title, folder, filter);
    if (!file.isEmpty()) field->setText(file);
}

QWidget* TProjectOptionsDialog::DownloadingPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    phoneBook_ = Edit("DefaultPhoneBook");
    auto* browse = new QPushButton(tr("Browse..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        // A save dialog lets a new file name be typed, and DontConfirmOverwrite stops it asking
        // about an existing phone book. It starts at Phonbook.ini in the project's base folder.
        const QString file =
            QFileDialog::getSaveFileName(this, tr("Default phone book"), project_.BaseFolder + "/Phonbook.ini",
                                         tr("Tarvik phone book (*.ini)"), nullptr, QFileDialog::DontConfirmOverwrite);
        if (!file.isEmpty()) phoneBook_->setText(file);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(phoneBook_, 1);
    row->addWidget(browse);
    form->addRow(tr("Default phone book:"), row);
    backload_ = Box(tr("Backload Datalogger"), "BackLoadDataLogger");
    notepad_ = Box(tr("Download notepad with site file"), "DownloadNotepadWithSiteFile");
    logging_ = Box(tr("Enable Logging"), "EnableLogging");
    packets_ = Box(tr("Defaut to packets over TCP/IP"), "UsePacketsOverTCPIP");
    suppress_ = Box(tr("Suppress all messages"), "SuppressAllMessages");
    for (auto* b : {backload_, notepad_, logging_, packets_, suppress_}) form->addRow(b);
    // Spin sets the range to 0 through kMaxCommandFileJobs; raising the minimum to 1 afterwards
    // means at least one line always runs.
    jobs_ = Spin("CommandFileJobs", project::kMaxCommandFileJobs);
    jobs_->setMinimum(1);
    jobs_->setAccessibleName(tr("Command file lines at once"));
    jobs_->setToolTip(tr("How many lines of a command file talk to their loggers at the same time, each on its "
                         "own link; lines on one port or address wait their turn"));
    form->addRow(tr("Command file lines at once:"), jobs_);
    return page;
}

QWidget* TProjectOptionsDialog::ProcessingPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* general = new QFormLayout;
    useDefaultNotGraph_ = Box(tr("Use Default Not For Graphing Value"), "UseDefaultNotForGraphingValue");
    notGraph_ = Edit("NotForGraphingValue");
    // Ticking the default only disables the text; the typed value stays and is stored as it is.
    Rule(useDefaultNotGraph_, [this](bool checked) { notGraph_->setEnabled(!checked); });
    promptYear_ = Box(tr("Prompt for year of last recording"), "PromptForLastYear");
    warnNotGraphed_ = Box(tr("Warn about sensors that are not graphed"), "WarnAboutNotGraphedSensor");
    promptPrn_ = Box(tr("Prompt for PRN file name when processing"), "PromptForPrnFileNameWhenProcessing");
    warnPrn_ = Box(tr("Warn about PRN file name conflicts"), "WarnAboutPrnFileNameConflicts");
    general->addRow(tr("Not for graphing value:"), notGraph_);
    for (auto* b : {useDefaultNotGraph_, promptYear_, warnNotGraphed_, promptPrn_, warnPrn_}) general->addRow(b);
    layout->addLayout(general);

    auto* csv = new QGroupBox(tr("CSV"));
    auto* csvForm = new QFormLayout(csv);
    createCsv_ = Box(tr("Create CSV file for excel"), "CreateCSVFileForExcel");
    useDefaultCsv_ = Box(tr("Use default CSV file date format"), "UseDefaultCSVDateStamp");
    oneColumn_ = Box(tr("Date and time in one column"), "CSVDateStampInOneColumn");
    utcOffset_ = Box(tr("Time stamp has UTC offset"), "CSVTimeStampHasUTCOffset");
    dateSep_ = Edit("CSVDateSeparator");
    dateFormat_ = Edit("CSVDateFormat");
    timeSep_ = Edit("CSVTimeSeparator");
    timeFormat_ = Edit("CSVTimeFormat");
    csvForm->addRow(createCsv_);
    csvForm->addRow(useDefaultCsv_);
    csvForm->addRow(oneColumn_);
    csvForm->addRow(utcOffset_);
    csvForm->addRow(tr("Date separator:"), dateSep_);
    csvForm->addRow(tr("Date format:"), dateFormat_);
    csvForm->addRow(tr("Time separator:"), timeSep_);
    csvForm->addRow(tr("Time format:"), timeFormat_);
    // Ticking the CSV default ticks both boxes and shows the fixed defaults "-", "yyyy-mm-dd", ":"
    // and "hh:mm:ss". Unticking restores the project's stored values, so anything typed before
    // ticking is lost. In either case the six fields are disabled while the default is on.
    Rule(useDefaultCsv_, [this](bool checked) {
        const auto& o = project_.Options;
        oneColumn_->setChecked(checked || o.CSVDateStampInOneColumn);
        utcOffset_->setChecked(checked || o.CSVTimeStampHasUTCOffset);
        if (!checked) {
            oneColumn_->setChecked(o.CSVDateStampInOneColumn);
            utcOffset_->setChecked(o.CSVTimeStampHasUTCOffset);
        }
        dateSep_->setText(checked ? "-" : o.CSVDateSeparator);
        dateFormat_->setText(checked ? "yyyy-mm-dd" : o.CSVDateFormat);
        timeSep_->setText(checked ? ":" : o.CSVTimeSeparator);
        timeFormat_->setText(checked ? "hh:mm:ss" : o.CSVTimeFormat);
        for (QWidget* w :
             std::initializer_list<QWidget*>{oneColumn_, utcOffset_, dateSep_, dateFormat_, timeSep_, timeFormat_})
            w->setEnabled(!checked);
    });
    layout->addWidget(csv);

    auto* mux = new QGroupBox(tr("Multiplexed data"));
    auto* muxForm = new QFormLayout(mux);
    skipFirst_ = Box(tr("Skip first line if multiplexed"), "SkipFirstLineIfMultiplexed");
    removeBanks_ = Box(tr("Replace readings of incorrect banks"), "RemoveBadMUXBanks");
    warnBanks_ = Box(tr("Warn about replacing readings of incorrect banks"), "WarnAboutRemovingBadMUXBanks");
    for (auto* b : {skipFirst_, removeBanks_, warnBanks_}) muxForm->addRow(b);
    layout->addWidget(mux);

    auto* files = new QGroupBox(tr("Files"));
    auto* filesForm = new QFormLayout(files);
    const QString fmtFilter = tr("Sensor format files (*.sff *.fmt);;All files (*)");
    const QString fmtFolder = project_.BaseFolder + "/FMT";
    // field is a reference, so each call assigns the member passed in. The browse lambda copies
    // the pointer and strings because it runs after this function returns. Every browse, including
    // the units library, starts in the project's FMT folder.
    auto fileRow = [&](QLineEdit*& field, const QString& name, const QString& label, const QString& filter) {
        field = Edit(name);
        auto* browse = new QPushButton(tr("Browse..."));
        auto* f = field;
        connect(browse, &QPushButton::clicked, this,
                [this, f, label, fmtFolder, filter] { Browse(f, label, fmtFolder, filter); });
        auto* r = new QHBoxLayout;
        r->addWidget(field, 1);
        r->addWidget(browse);
        filesForm->addRow(label, r);
    };
    fileRow(customUnits_, "DefaultCustomUnitsLibraryFile", tr("Custom units library:"),
            tr("Unit libraries (*.xml);;All files (*)"));
    fileRow(formatVD_, "DefaultVDFormatFile", tr("Default format, second generation (VD):"), fmtFilter);
    fileRow(formatRB_, "DefaultRBFormatFile", tr("Default format, second generation (RB):"), fmtFilter);
    fileRow(format8_, "DefaultFormatFile", tr("Default format, first generation 8 channels:"), fmtFilter);
    fileRow(format16_, "DefaultMultiplexedFormatFile", tr("Default format, first generation 16 channels:"), fmtFilter);
    layout->addWidget(files);
    layout->addStretch();
    return page;
}

QWidget* TProjectOptionsDialog::GraphingPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    savePdf_ = Box(tr("Save graph to PDF"), "SavePDFFile");
    useDefaultPdf_ = Box(tr("Use default PDF size"), "UseDefaultPDFSize");
    pdfWidth_ = Spin("PDFFileWidth", 100000);
    pdfHeight_ = Spin("PDFFileHeight", 100000);
    useDefaultLine_ = Box(tr("Use default line width"), "UseDefaultLineWidth");
    lineWidth_ = Spin("LineWidth", 100);
    split_ = Box(tr("Split graphs when the day goes backwards"), "SplitGraphOnBackwardsTime");
    useDefaultSplit_ = Box(tr("Use default split graphs setting"), "UseDefaultSplitGraphOnBackwardsTime");
    axes_ = Box(tr("Multiple vertical axes"), "UseMultipleVerticalAxes");
    useDefaultAxes_ = Box(tr("Use default axes Settings"), "UseDefaultAxesSettings");
    form->addRow(savePdf_);
    form->addRow(useDefaultPdf_);
    form->addRow(tr("PDF width:"), pdfWidth_);
    form->addRow(tr("PDF height:"), pdfHeight_);
    form->addRow(useDefaultLine_);
    form->addRow(tr("Line width:"), lineWidth_);
    form->addRow(useDefaultSplit_);
    form->addRow(split_);
    form->addRow(useDefaultAxes_);
    form->addRow(axes_);
    // Ticking shows the project's default PDF size; unticking shows the project's own stored size
    // rather than the last typed values.
    Rule(useDefaultPdf_, [this](bool checked) {
        const auto& o = project_.Options;
        pdfWidth_->setValue(checked ? o.DefaultPDFFileWidth : o.PDFFileWidth);
        pdfHeight_->setValue(checked ? o.DefaultPDFFileHeight : o.PDFFileHeight);
        pdfWidth_->setEnabled(!checked);
        pdfHeight_->setEnabled(!checked);
    });
    // The default line width shown is 2; unticking keeps 2 until edited.
    Rule(useDefaultLine_, [this](bool checked) {
        lineWidth_->setEnabled(!checked);
        if (checked) lineWidth_->setValue(2);
    });
    // Both the split and axes pairs follow one rule: while the default box is ticked, the option
    // is disabled and shows the project's default value, read through the pointer when toggled.
    // For example, with a default of true, ticking checks the option; unticking always clears and
    // enables it, since checked && *v is then false.
    for (auto [box, option, value] :
         {std::tuple{useDefaultSplit_, split_, &project_.Options.DefaultSplitGraphOnBackwardsTimeValue},
          std::tuple{useDefaultAxes_, axes_, &project_.Options.DefaultUseMultipleVerticalAxesValue}}) {
        auto* o = option;
        const bool* v = value;
        Rule(box, [o, v](bool checked) {
            o->setEnabled(!checked);
            o->setChecked(checked && *v);
        });
    }
    return page;
}

QWidget* TProjectOptionsDialog::AudioPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    audio_ = Box(tr("Audio feedback enabled"), "AudioEnabled");
    defaultSounds_ = Box(tr("Use Default Sounds"), "UseDefaultSounds");
    form->addRow(audio_);
    form->addRow(defaultSounds_);
    // Index order matters: Load and Store map indexes 0 to 3 to monitor pulse, download success,
    // communications error and raw processing.
    const QString labels[] = {tr("Monitor pulse:"), tr("Download successful:"), tr("Communications error:"),
                              tr("Raw processing complete:")};
    const QString names[] = {"MonitorPulseWavFile", "DownloadSucessFullWavFile", "CommunicationsErrorWaveFile",
                             "RawProcessingCompleteWavFile"};
    for (int i = 0; i < 4; ++i) {
        sounds_[i] = Edit(names[i]);
        soundBrowse_[i] = new QPushButton(tr("Browse..."));
        auto* field = sounds_[i];
        connect(soundBrowse_[i], &QPushButton::clicked, this, [this, field, label = labels[i]] {
            Browse(field, label, QFileInfo(sounds_[3]->text()).absolutePath(),
                   tr("Wave files (*.wav);;MP3 files (*.mp3);;AU files (*.au);;MIDI files (*.mid *.midi);;"
                      "All files (*)"));
        });
        auto* r = new QHBoxLayout;
        r->addWidget(sounds_[i], 1);
        r->addWidget(soundBrowse_[i]);
        form->addRow(labels[i], r);
    }
    // The sound paths and their browse buttons are editable only when audio is on and default
    // sounds are off. The lambda is copied into both rules below.
    auto soundsEnabled = [this] {
        const bool on = audio_->isChecked() && !defaultSounds_->isChecked();
        for (int i = 0; i < 4; ++i) {
            sounds_[i]->setEnabled(on);
            soundBrowse_[i]->setEnabled(on);
        }
    };
    // Ticking default sounds clears all four paths, so defaults are stored with empty paths,
    // matching what Load shows.
    Rule(defaultSounds_, [this, soundsEnabled](bool checked) {
        if (checked)
            for (auto* s : sounds_) s->clear();
        soundsEnabled();
    });
    // Turning audio off also disables the default-sounds box itself, not just the paths.
    Rule(audio_, [this, soundsEnabled](bool checked) {
        defaultSounds_->setEnabled(checked);
        soundsEnabled();
    });
    return page;
}

QWidget* TProjectOptionsDialog::AnalysisPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    strobeDaily_ = Box(tr("Total strobe daily"), "TotalStrobeDaily");
    thaw_ = Box(tr("Estimate Spring Thaw"), "EstimateSpringThaw");
    thawDays_ = Spin("DaysOfDataForSpringThaw", 10000);
    thawExtrapolated_ = Spin("DaysOfSpringThawExtrapolated", 10000);
    timeZero_ = Box(tr("Start readings at time zero"), "StartReadingsAtTimeZero");
    form->addRow(strobeDaily_);
    form->addRow(thaw_);
    form->addRow(tr("Days of data:"), thawDays_);
    form->addRow(tr("Days of extrapolation:"), thawExtrapolated_);
    form->addRow(timeZero_);
    // The day counts are only disabled when spring thaw is off; their values are kept and stored.
    Rule(thaw_, [this](bool checked) {
        thawDays_->setEnabled(checked);
        thawExtrapolated_->setEnabled(checked);
    });
    return page;
}

// Example: a stored port of 3 looks for "COM3". If the list holds it, it is selected. Otherwise
// the address bar text is selected when listed. Otherwise index -1 leaves the editable combo
// blank, and Store then keeps the old port number.
void TProjectOptionsDialog::SetComPorts(const QStringList& ports, const QString& addressBarText) {
    defaultPort_->clear();
    defaultPort_->addItems(ports);
    const QString port = "COM" + QString::number(project_.ComSettings.Direct.DefaultComPort);
    if (ports.contains(port))
        defaultPort_->setCurrentText(port);
    else if (ports.contains(addressBarText))
        defaultPort_->setCurrentText(addressBarText);
    else
        defaultPort_->setCurrentIndex(-1);
}

// loading_ stays true for the whole body, so no rule fires. Every enabled state that the rules
// would set is therefore set here by hand from the stored flags.
void TProjectOptionsDialog::LoadProjectToProjectPreferencesForm(const project::THollindeProject& p) {
    loading_ = true;
    const auto& c = p.ComSettings;
    const auto& o = p.Options;
    // The clamp maps any stored generation to 0 or 1: 2 gives index 1, while 0 or negative gives 0
    // and 3 or more gives 1.
    directGen_->setCurrentIndex(std::clamp(c.DefaultLoggerGeneration.Direct - 1, 0, 1));
    modemGen_->setCurrentIndex(std::clamp(c.DefaultLoggerGeneration.Modem - 1, 0, 1));
    packetGen_->setCurrentIndex(std::clamp(c.DefaultLoggerGeneration.Packet - 1, 0, 1));
    socketGen_->setCurrentIndex(std::clamp(c.DefaultLoggerGeneration.Socket - 1, 0, 1));
    direct_[0].Load(c.Direct);
    direct_[1].Load(c.Gen2Direct);
    modem_[0].Load(c.Modem);
    modem_[1].Load(c.Gen2Modem);
    packet_[0].Load(c.Packet);
    packet_[1].Load(c.Gen2Packet);
    socket_[0].Load(c.Socket);
    socket_[1].Load(c.Gen2Socket);
    const project::TModemCommunicationSettings* modems[] = {&c.Modem, &c.Gen2Modem};
    const project::TPacketCommunicationSettings* packets[] = {&c.Packet, &c.Gen2Packet};
    const project::TSocketCommunicationSettings* sockets[] = {&c.Socket, &c.Gen2Socket};
    for (int g = 0; g < 2; ++g) {
        // A stored modem name missing from the device list is appended so it stays selected and is
        // written back unchanged. An empty name is not added.
        if (modemDevice_[g]->findText(modems[g]->SelectedModem) < 0 && !modems[g]->SelectedModem.isEmpty())
            modemDevice_[g]->addItem(modems[g]->SelectedModem);
        modemDevice_[g]->setCurrentText(modems[g]->SelectedModem);
        // The block is set after the selection, and the selection's signal is muted by loading_,
        // so the project's stored block wins over the device's Init.
        modemBlock_[g] = modems[g]->TapiConfigRec.Bytes();
        dialRetries_[g]->setValue(modems[g]->DialingRetries);
        dialPause_[g]->setValue(modems[g]->TimeBetweenDialingRetries);
        auto delay = [](TDelayFields& f, bool use, int value) {
            f.UseDefault->setChecked(use);
            f.Value->setValue(value);
            f.Value->setEnabled(!use);
        };
        delay(packetOpen_[g], packets[g]->UseDefaultOpenConnectionDelay, packets[g]->OpenConnectionDelay);
        delay(packetClose_[g], packets[g]->UseDefaultCloseConnectionDelay, packets[g]->CloseConnectionDelay);
        delay(socketOpen_[g], sockets[g]->UseDefaultOpenConnectionDelay, sockets[g]->OpenConnectionDelay);
        delay(socketClose_[g], sockets[g]->UseDefaultCloseConnectionDelay, sockets[g]->CloseConnectionDelay);
        keepActive_[g]->setChecked(sockets[g]->KeepConnectionActive);
        useDefaultKeep_[g]->setChecked(sockets[g]->UseDefaultKeepConnectionActivePeriod);
        keepPeriod_[g]->setText(QString::number(sockets[g]->KeepConnectionActivePeriod));
        useDefaultKeep_[g]->setEnabled(sockets[g]->KeepConnectionActive);
        keepPeriod_[g]->setEnabled(sockets[g]->KeepConnectionActive &&
                                   !sockets[g]->UseDefaultKeepConnectionActivePeriod);
    }
    // Both generations share one port box, so generation 1's stored port is shown.
    packetPort_->setValue(c.Packet.DefaultPort);
    socketPort_->setValue(c.Socket.DefaultPort);

    phoneBook_->setText(o.DefaultPhoneBook);
    backload_->setChecked(o.BackLoadDataLogger);
    jobs_->setValue(o.CommandFileJobs);
    notepad_->setChecked(o.DownloadNotepadWithSiteFile);
    logging_->setChecked(o.EnableLogginng);
    packets_->setChecked(o.UsePacketsOverTCPIP);
    suppress_->setChecked(o.SuppressAllMessages);

    useDefaultNotGraph_->setChecked(o.UseDefaultNotForGraphingValue);
    notGraph_->setText(o.NotForGraphingValue);
    notGraph_->setEnabled(!o.UseDefaultNotForGraphingValue);
    promptYear_->setChecked(o.PromptForLastYear);
    warnNotGraphed_->setChecked(o.WarnAboutNotGraphedSensor);
    promptPrn_->setChecked(o.PromptForPrnFileNameWhenProcessing);
    warnPrn_->setChecked(o.WarnAboutPrnFileNameConflicts);
    createCsv_->setChecked(o.CreateCSVFileForExcel);
    useDefaultCsv_->setChecked(o.UseDefaultCSVDateStamp);
    oneColumn_->setChecked(o.CSVDateStampInOneColumn);
    utcOffset_->setChecked(o.CSVTimeStampHasUTCOffset);
    dateSep_->setText(o.CSVDateSeparator);
    dateFormat_->setText(o.CSVDateFormat);
    timeSep_->setText(o.CSVTimeSeparator);
    timeFormat_->setText(o.CSVTimeFormat);
    for (QWidget* w :
         std::initializer_list<QWidget*>{oneColumn_, utcOffset_, dateSep_, dateFormat_, timeSep_, timeFormat_})
        w->setEnabled(!o.UseDefaultCSVDateStamp);
    skipFirst_->setChecked(o.SkipFirstLineIfMultiplexed);
    removeBanks_->setChecked(o.RemoveBadMUXBanks);
    warnBanks_->setChecked(o.WarnAboutRemovingBadMUXBanks);
    customUnits_->setText(o.DefaultCustomUnitsLibraryFile);
    formatVD_->setText(o.DefaultVDFormatFile);
    formatRB_->setText(o.DefaultRBFormatFile);
    format8_->setText(o.DefaultFormatFile);
    format16_->setText(o.DefaultMultiplexedFormatFile);

    savePdf_->setChecked(o.SavePDFFile);
    useDefaultPdf_->setChecked(o.UseDefaultPDFSize);
    pdfWidth_->setValue(o.PDFFileWidth);
    pdfHeight_->setValue(o.PDFFileHeight);
    pdfWidth_->setEnabled(!o.UseDefaultPDFSize);
    pdfHeight_->setEnabled(!o.UseDefaultPDFSize);
    useDefaultLine_->setChecked(o.UseDefaultLineWidth);
    lineWidth_->setValue(o.LineWidth);
    lineWidth_->setEnabled(!o.UseDefaultLineWidth);
    useDefaultSplit_->setChecked(o.UseDefaultSplitGraphOnBackwardsTime);
    split_->setChecked(o.SplitGraphOnBackwardsTime);
    split_->setEnabled(!o.UseDefaultSplitGraphOnBackwardsTime);
    useDefaultAxes_->setChecked(o.UseDefaultAxesSettings);
    axes_->setChecked(o.UseMultipleVerticalAxes);
    axes_->setEnabled(!o.UseDefaultAxesSettings);

    const auto& a = p.Audio;
    audio_->setChecked(a.Enabled);
    defaultSounds_->setChecked(a.UseDefaultSounds);
    const QString sounds[] = {a.MonitorPulseWavFile, a.DownloadSucessFullWavFile, a.CommunicationsErrorWaveFile,
                              a.RawProcessingCompleteWavFile};
    for (int i = 0; i < 4; ++i) {
        // Under default sounds the paths are shown empty, whatever the project holds.
        sounds_[i]->setText(a.UseDefaultSounds ? QString() : sounds[i]);
        sounds_[i]->setEnabled(a.Enabled && !a.UseDefaultSounds);
        soundBrowse_[i]->setEnabled(a.Enabled && !a.UseDefaultSounds);
    }
    defaultSounds_->setEnabled(a.Enabled);

    strobeDaily_->setChecked(o.TotalStrobeDaily);
    thaw_->setChecked(o.EstimateSpringThaw);
    thawDays_->setValue(o.DaysOfDataForSpringThaw);
    thawExtrapolated_->setValue(o.DaysOfSpringThawExtrapolated);
    thawDays_->setEnabled(o.EstimateSpringThaw);
    thawExtrapolated_->setEnabled(o.EstimateSpringThaw);
    timeZero_->setChecked(o.StartReadingsAtTimeZero);
    // From here on, toggles run their rules again.
    loading_ = false;
}

bool TProjectOptionsDialog::LoadProjectPreferencesFormGUIToProject(project::THollindeProject& p) {
    // Text fields that must hold numbers are checked before anything changes, so a refused OK leaves the
    // project as it was.
    int periods[2] = {};
    // Example: " 30 " trims to "30" and parses as 30. An empty or non-integer entry such as "3.5"
    // fails: the message shows, the socket tab and field are focused, and false is returned before
    // any setting is written. Both generations are checked even when their field is disabled.
    for (int g = 0; g < 2; ++g) {
        bool ok = false;
        periods[g] = keepPeriod_[g]->text().trimmed().toInt(&ok);
        if (!ok) {
            if (DisplayError) DisplayError("'" + keepPeriod_[g]->text() + "' is not a valid integer value");
            tabs_->setCurrentWidget(socketPage_);
            keepPeriod_[g]->setFocus();
            return false;
        }
    }
    auto& c = p.ComSettings;
    auto& o = p.Options;
    // 1. Default generations.
    c.DefaultLoggerGeneration.Direct = directGen_->currentIndex() + 1;
    c.DefaultLoggerGeneration.Modem = modemGen_->currentIndex() + 1;
    c.DefaultLoggerGeneration.Packet = packetGen_->currentIndex() + 1;
    c.DefaultLoggerGeneration.Socket = socketGen_->currentIndex() + 1;
    // 2. Direct baud rates and the default port.
    project::TDirectCommunicationSettings* directs[] = {&c.Direct, &c.Gen2Direct};
    // A rate outside kValidBauds only reports an error; saving continues and the old rate is kept.
    // For example, "300" leaves BaudRate as it was.
    for (int g = 0; g < 2; ++g) {
        const QString text = direct_[g].Baud->currentText().trimmed();
        if (kValidBauds.contains(text))
            directs[g]->BaudRate = text.toInt();
        else if (DisplayError)
            DisplayError(text + " is not a valid baud rate");
    }
    const QString port = defaultPort_->currentText().trimmed();
    // "com7" parses to 7 because the prefix check ignores case. Text without the prefix, or with a
    // non-numeric tail such as "COMx", keeps the old number. Only generation 1's settings hold the
    // port.
    if (port.startsWith("COM", Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = port.mid(3).toInt(&ok);
        if (ok) c.Direct.DefaultComPort = n;
    }
    // 3. Everything else.
    direct_[0].Store(c.Direct);
    direct_[1].Store(c.Gen2Direct);
    modem_[0].Store(c.Modem);
    modem_[1].Store(c.Gen2Modem);
    packet_[0].Store(c.Packet);
    packet_[1].Store(c.Gen2Packet);
    socket_[0].Store(c.Socket);
    socket_[1].Store(c.Gen2Socket);
    project::TModemCommunicationSettings* modems[] = {&c.Modem, &c.Gen2Modem};
    project::TPacketCommunicationSettings* packets[] = {&c.Packet, &c.Gen2Packet};
    project::TSocketCommunicationSettings* sockets[] = {&c.Socket, &c.Gen2Socket};
    for (int g = 0; g < 2; ++g) {
        modems[g]->SelectedModem = modemDevice_[g]->currentText();
        // An empty block keeps the existing configuration record.
        if (!modemBlock_[g].isEmpty()) modems[g]->TapiConfigRec.SetBytes(modemBlock_[g]);
        modems[g]->DialingRetries = dialRetries_[g]->value();
        modems[g]->TimeBetweenDialingRetries = dialPause_[g]->value();
        // Packet rates are not checked against kValidBauds: any positive integer is stored, and
        // text that is not a number gives 0 and keeps the old rate.
        const auto baud = packet_[g].Baud->currentText().trimmed().toInt();
        if (baud > 0) packets[g]->BaudRate = baud;
        // The single port boxes give both generations the same default port.
        packets[g]->DefaultPort = packetPort_->value();
        packets[g]->UseDefaultOpenConnectionDelay = packetOpen_[g].UseDefault->isChecked();
        packets[g]->OpenConnectionDelay = packetOpen_[g].Value->value();
        packets[g]->UseDefaultCloseConnectionDelay = packetClose_[g].UseDefault->isChecked();
        packets[g]->CloseConnectionDelay = packetClose_[g].Value->value();
        sockets[g]->DefaultPort = socketPort_->value();
        sockets[g]->UseDefaultOpenConnectionDelay = socketOpen_[g].UseDefault->isChecked();
        sockets[g]->OpenConnectionDelay = socketOpen_[g].Value->value();
        sockets[g]->UseDefaultCloseConnectionDelay = socketClose_[g].UseDefault->isChecked();
        sockets[g]->CloseConnectionDelay = socketClose_[g].Value->value();
        sockets[g]->KeepConnectionActive = keepActive_[g]->isChecked();
        sockets[g]->UseDefaultKeepConnectionActivePeriod = useDefaultKeep_[g]->isChecked();
        // The periods come from the check at the top, which already proved both parse.
        sockets[g]->KeepConnectionActivePeriod = periods[g];
    }
    o.DefaultPhoneBook = phoneBook_->text();
    o.BackLoadDataLogger = backload_->isChecked();
    o.CommandFileJobs = jobs_->value();
    o.DownloadNotepadWithSiteFile = notepad_->isChecked();
    o.EnableLogginng = logging_->isChecked();
    o.UsePacketsOverTCPIP = packets_->isChecked();
    o.SuppressAllMessages = suppress_->isChecked();
    o.UseDefaultNotForGraphingValue = useDefaultNotGraph_->isChecked();
    o.NotForGraphingValue = notGraph_->text();
    o.PromptForLastYear = promptYear_->isChecked();
    o.WarnAboutNotGraphedSensor = warnNotGraphed_->isChecked();
    o.PromptForPrnFileNameWhenProcessing = promptPrn_->isChecked();
    o.WarnAboutPrnFileNameConflicts = warnPrn_->isChecked();
    o.CreateCSVFileForExcel = createCsv_->isChecked();
    o.UseDefaultCSVDateStamp = useDefaultCsv_->isChecked();
    o.CSVDateStampInOneColumn = oneColumn_->isChecked();
    o.CSVTimeStampHasUTCOffset = utcOffset_->isChecked();
    o.CSVDateSeparator = dateSep_->text();
    o.CSVDateFormat = dateFormat_->text();
    o.CSVTimeSeparator = timeSep_->text();
    o.CSVTimeFormat = timeFormat_->text();
    o.SkipFirstLineIfMultiplexed = skipFirst_->isChecked();
    o.RemoveBadMUXBanks = removeBanks_->isChecked();
    o.WarnAboutRemovingBadMUXBanks = warnBanks_->isChecked();
    o.DefaultCustomUnitsLibraryFile = customUnits_->text();
    o.DefaultVDFormatFile = formatVD_->text();
    o.DefaultRBFormatFile = formatRB_->text();
    o.DefaultFormatFile = format8_->text();
    o.DefaultMultiplexedFormatFile = format16_->text();
    o.SavePDFFile = savePdf_->isChecked();
    o.UseDefaultPDFSize = useDefaultPdf_->isChecked();
    o.PDFFileWidth = pdfWidth_->value();
    o.PDFFileHeight = pdfHeight_->value();
    o.UseDefaultLineWidth = useDefaultLine_->isChecked();
    o.LineWidth = lineWidth_->value();
    o.UseDefaultSplitGraphOnBackwardsTime = useDefaultSplit_->isChecked();
    o.SplitGraphOnBackwardsTime = split_->isChecked();
    o.UseDefaultAxesSettings = useDefaultAxes_->isChecked();
    o.UseMultipleVerticalAxes = axes_->isChecked();
    auto& a = p.Audio;
    a.Enabled = audio_->isChecked();
    a.UseDefaultSounds = defaultSounds_->isChecked();
    a.MonitorPulseWavFile = sounds_[0]->text();
    a.DownloadSucessFullWavFile = sounds_[1]->text();
    a.CommunicationsErrorWaveFile = sounds_[2]->text();
    a.RawProcessingCompleteWavFile = sounds_[3]->text();
    o.TotalStrobeDaily = strobeDaily_->isChecked();
    o.EstimateSpringThaw = thaw_->isChecked();
    o.DaysOfDataForSpringThaw = thawDays_->value();
    o.DaysOfSpringThawExtrapolated = thawExtrapolated_->value();
    o.StartReadingsAtTimeZero = timeZero_->isChecked();
    return true;
}

void TProjectOptionsDialog::accept() {
    // A failed check keeps the dialog open with the project untouched.
    if (!LoadProjectPreferencesFormGUIToProject(project_)) return;
    // 4. Save; the caller applies the project when the dialog is accepted.
    QString error;
    // An empty SettingsFile skips saving. If saving fails, the project has already been changed in
    // memory but the dialog stays open. Without DisplayError, failures here pass silently.
    if (!SettingsFile.isEmpty() && !project_.SaveConfigAsIni(SettingsFile, &error)) {
        if (DisplayError) DisplayError(error);
        return;
    }
    QDialog::accept();
}

void TProjectOptionsDialog::keyPressEvent(QKeyEvent* e) {
    // The modifiers must be exactly Ctrl and Shift; any other combination falls through to the
    // dialog's own key handling.
    if (e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (e->key() == Qt::Key_9) {
            if (direct_[0].Baud->count() < 4)
                for (auto* b : {direct_[0].Baud, packet_[0].Baud}) b->addItems({"9600", "19200", "115200"});
            return;
        }
        // Ctrl+Shift+T jumps to the serial-over-TCP/IP tab.
        if (e->key() == Qt::Key_T) {
            tabs_->setCurrentWidget(socketPage_);
            return;
        }
    }
    // Other keys, such as Esc and Enter, keep QDialog's handling, which rejects or accepts the
    // dialog.
    QDialog::keyPressEvent(e);
}

}  // namespace tarvik::gui

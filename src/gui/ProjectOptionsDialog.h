#pragma once
// "Project Options": every page of the active project's settings, the use-default boxes and what they fill
// in, the baud-rate check and the order of OK (fields into the project, save, then the caller applies it).

#include "project/ModemConfig.h"
#include "project/ProjectSettings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

class QFormLayout;

namespace tarvik::gui {

// The values a timing use-default box fills in, in the order retries, time-out, the three wait flags
// (send, set clock, end of packet), latency, inter-character delay, block.
struct TCommDefaults {
    int Retries, TimeOut;
    bool WaitSend, WaitClock, WaitEnd;
    int Latency, InterChar, Block;
};

// One generation's timing fields on a communication page.
struct TCommFields {
    QComboBox* Baud = nullptr;  // not on every page
    QCheckBox* UseDefaults = nullptr;
    QSpinBox *Retries = nullptr, *TimeOut = nullptr, *Latency = nullptr, *InterChar = nullptr, *Block = nullptr;
    QCheckBox *WaitSend = nullptr, *WaitClock = nullptr, *WaitEnd = nullptr;
    std::function<TCommDefaults()> Defaults;
    void Load(const project::TCommunicationSettings& s);
    void Store(project::TCommunicationSettings& s) const;
    void Fill(const TCommDefaults& d);
    void SetEnabled(bool enabled);
};

struct TDelayFields {
    QCheckBox* UseDefault = nullptr;
    QSpinBox* Value = nullptr;
};

class TProjectOptionsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TProjectOptionsDialog(project::THollindeProject& project, QWidget* parent = nullptr,
                                   const project::TModemService* modems = nullptr);

    // The port list of the start-up window and the address bar's text (for the default-port selector).
    void SetComPorts(const QStringList& ports, const QString& addressBarText);
    // Where OK saves the settings.
    QString SettingsFile;
    std::function<void(const QString&)> DisplayError;

    // Fields by object name (tests drive them like a person would).
    template <class T>
    T* Field(const QString& name) const {
        return findChild<T*>(name);
    }
    QTabWidget* Pages() const { return tabs_; }

    void LoadProjectToProjectPreferencesForm(const project::THollindeProject& p);
    // False (after the message) when a field holds no number; nothing has changed in the project then.
    bool LoadProjectPreferencesFormGUIToProject(project::THollindeProject& p);

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* DirectPage();
    QWidget* ModemPage();
    QWidget* TcpPage(bool packets);
    void KeepActiveRows(QFormLayout* delays, const QString& prefix, int g);
    // The connection and disconnect delays of a socket or packet generation, each with its use-default box.
    QFormLayout* DelayRows(const QString& prefix, TDelayFields& open, int openDefault, TDelayFields& close,
                           int closeDefault);
    QWidget* DownloadingPage();
    QWidget* ProcessingPage();
    QWidget* GraphingPage();
    QWidget* AudioPage();
    QWidget* AnalysisPage();
    QWidget* CommGroup(TCommFields& f, const QString& prefix, const QString& title, bool baud, const QStringList& bauds,
                       const QString& useDefaultsText, QWidget* advanced);
    void Rule(QCheckBox* box, std::function<void(bool checked)> apply);
    void Browse(QLineEdit* field, const QString& title, const QString& folder, const QString& filter);

    project::THollindeProject& project_;
    const project::TModemService* modems_;
    bool loading_ = false;
    QTabWidget* tabs_ = nullptr;
    QWidget* socketPage_ = nullptr;
    QComboBox *directGen_ = nullptr, *modemGen_ = nullptr, *packetGen_ = nullptr, *socketGen_ = nullptr;
    QComboBox* defaultPort_ = nullptr;
    TCommFields direct_[2], modem_[2], packet_[2], socket_[2];
    QComboBox* modemDevice_[2] = {};
    QByteArray modemBlock_[2];
    QSpinBox *dialRetries_[2] = {}, *dialPause_[2] = {};
    QSpinBox *packetPort_ = nullptr, *socketPort_ = nullptr;
    TDelayFields packetOpen_[2], packetClose_[2], socketOpen_[2], socketClose_[2];
    QCheckBox* keepActive_[2] = {};
    QCheckBox* useDefaultKeep_[2] = {};
    QLineEdit* keepPeriod_[2] = {};
    // Downloading.
    QLineEdit* phoneBook_ = nullptr;
    QCheckBox *backload_ = nullptr, *notepad_ = nullptr, *logging_ = nullptr, *packets_ = nullptr, *suppress_ = nullptr;
    QSpinBox* jobs_ = nullptr;
    // Processing.
    QCheckBox *useDefaultNotGraph_ = nullptr, *promptYear_ = nullptr, *warnNotGraphed_ = nullptr, *promptPrn_ = nullptr,
              *warnPrn_ = nullptr, *createCsv_ = nullptr, *useDefaultCsv_ = nullptr, *oneColumn_ = nullptr,
              *utcOffset_ = nullptr, *skipFirst_ = nullptr, *removeBanks_ = nullptr, *warnBanks_ = nullptr;
    QLineEdit *notGraph_ = nullptr, *dateSep_ = nullptr, *dateFormat_ = nullptr, *timeSep_ = nullptr,
              *timeFormat_ = nullptr, *customUnits_ = nullptr, *formatVD_ = nullptr, *formatRB_ = nullptr,
              *format8_ = nullptr, *format16_ = nullptr;
    // Graphing.
    QCheckBox *savePdf_ = nullptr, *useDefaultPdf_ = nullptr, *useDefaultLine_ = nullptr, *useDefaultSplit_ = nullptr,
              *split_ = nullptr, *useDefaultAxes_ = nullptr, *axes_ = nullptr;
    QSpinBox *pdfWidth_ = nullptr, *pdfHeight_ = nullptr, *lineWidth_ = nullptr;
    // Audio.
    QCheckBox *audio_ = nullptr, *defaultSounds_ = nullptr;
    QLineEdit* sounds_[4] = {};
    QPushButton* soundBrowse_[4] = {};
    // Analysis.
    QCheckBox *strobeDaily_ = nullptr, *thaw_ = nullptr, *timeZero_ = nullptr;
    QSpinBox *thawDays_ = nullptr, *thawExtrapolated_ = nullptr;
};

// The fixed values of the timing use-default boxes.
TCommDefaults DirectDefaults(int generation, int baud);
TCommDefaults ModemDefaults(int generation);
TCommDefaults PacketDefaults(int generation);
TCommDefaults SocketDefaults(int generation);

}  // namespace tarvik::gui

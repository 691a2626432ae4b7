// Writes the seed corpus of every fuzz target: small inputs made by the program's own writers and the
// simulated logger, so that fuzzing starts from files the program really meets.
//   tarvik-fuzz-seeds OUTPUT_FOLDER DATA_FOLDER
#include "MemoryGenerator.h"

#include "automation/CommandLine.h"

#include "data/SensorFormat.h"
#include "data/SiteDownload.h"
#include "data/Units.h"
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/Ini.h"
#include "project/ProjectSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdio>

using namespace tarvik;

namespace {

// Set by any failed load or write. main keeps going through the remaining seeds and only turns the
// flag into exit status 1 at the end, so one missing sample does not cost the rest of the corpus.
bool failed = false;

// mkpath creates the whole folder chain and succeeds on an existing one. A file that cannot be
// opened, or a write shorter than the data, is reported and marks the run failed instead of
// stopping it.
void Write(const QString& folder, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile f(folder + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        failed = true;
    }
}

// Simulated download of one model at a 600 s interval. The clock starts two hours before midnight
// of 28 February in a leap year. Lines are joined with CRLF, given a trailing CRLF and taken as
// Latin-1 bytes.
QByteArray RawText(sim::LoggerModel model, int wakeups, uint64_t seed) {
    sim::LoggerConfig c;
    c.model = model;
    c.intervalS = 600;
    // Minimum, maximum and average recording are all on for VD and all off for every other model.
    c.minimum = c.maximum = c.average = model == sim::LoggerModel::VD;
    sim::MemoryGenerator g(sim::MakeHeader(c), seed);
    g.restart(QDateTime(QDate(2024, 2, 28), QTime(22, 0), Qt::UTC));
    g.record(wakeups);
    return g.rawText().join("\r\n").toLatin1() + "\r\n";
}

// Only the model differs from the default configuration, so the header of each model is its plain
// default.
link::TLoggerHeader Header(sim::LoggerModel model) {
    sim::LoggerConfig c;
    c.model = model;
    return sim::MakeHeader(c);
}

} // namespace

// Wrong argument count returns 2. Otherwise the exit status is 1 if anything failed and 0 if not.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvik-fuzz-seeds OUTPUT_FOLDER DATA_FOLDER\n");
        return 2;
    }
    // Paths written into the seeds (default sound files) name the installed data folder, not this machine's.
    qputenv("TARVIK_DATA_DIR", "/usr/share/tarvik");
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString dataDir = QString::fromLocal8Bit(argv[2]);
    // The short names become file names, for example "gen1-mux.dat" or "rb-12.raw".
    const struct {
        sim::LoggerModel model;
        const char* name;
    } models[] = {{sim::LoggerModel::Gen1, "gen1"},
                  {sim::LoggerModel::Gen1Mux, "gen1-mux"},
                  {sim::LoggerModel::RB, "rb"},
                  {sim::LoggerModel::VD, "vd"}};

    // Project settings: the defaults, and a project with most things changed.
    project::THollindeProject p;
    p.Name = "Seed";
    p.BaseFolder = "/seed";
    // The settings are loaded from an empty ini before saving, so the defaults seed is what the
    // reader fills in when nothing is present; neither result is checked.
    p.OpenConfigFromIni(platform::IniFile(), "Seed.ini");
    platform::IniFile defaults;
    p.SaveConfigToIni(defaults);
    Write(out + "/project_settings", "defaults.ini", defaults.serialize());
    // The same bytes seed both the project settings target and the generic ini target.
    Write(out + "/ini", "project.ini", defaults.serialize());
    // Each changed value comes with its UseDefault flag cleared, so the changed file differs from
    // the defaults in both.
    p.ComSettings.Modem.UseDefaultTimeOuts = false;
    p.ComSettings.Modem.MaximumLatency = 500;
    p.ComSettings.Socket.UseDefaultCloseConnectionDelay = false;
    p.ComSettings.Socket.CloseConnectionDelay = 7;
    p.ComSettings.DefaultLoggerGeneration = {2, 2, 1, 2};
    p.Options.UseDefaultNotForGraphingValue = false;
    p.Options.NotForGraphingValue = "-9999";
    p.Options.UseDefaultPDFSize = false;
    p.Options.PDFFileWidth = 800;
    p.Options.CSVDateFormat = "dd/mm/yyyy";
    p.Audio.Enabled = false;
    platform::IniFile changed;
    p.SaveConfigToIni(changed);
    Write(out + "/project_settings", "changed.ini", changed.serialize());

    // Sensor formats: the shipped samples as the program writes them, and their notepads.
    for (const char* name : {"default8Ch", "default16Ch", "defaultVD", "defaultRB"}) {
        data::TQKSensorFormat f;
        QString error;
        // A missing or unreadable sample reports its error and skips only that name.
        if (!f.LoadSensorFmtFile(dataDir + "/Samples/" + name + ".sff", &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            failed = true;
            continue;
        }
        platform::IniFile ini;
        // The seed is the format written by SaveToIni, not the shipped file copied over.
        f.SaveToIni(ini);
        Write(out + "/sff", QString(name) + ".sff", ini.serialize());
        // A single pad seed is one lead byte of 0 followed by 512 bytes, 513 in all. The three-pad
        // seed below starts with 1 and holds 3 × 512, 1537 bytes. Both are written only when the
        // encoder returns 0.
        std::array<uint8_t, 512> one{};
        if (f.EncodeToNotepad(one.data()) == 0)
            Write(out + "/notepad", QString(name) + "-1pad",
                  QByteArray(1, '\0') + QByteArray(reinterpret_cast<const char*>(one.data()), 512));
        std::array<std::array<uint8_t, 512>, 3> three{};
        if (f.EncodeTo3Notepads(three[0].data(), three[1].data(), three[2].data(), nullptr) == 0) {
            QByteArray bytes(1, '\1');
            for (const auto& pad : three)
                bytes += QByteArray(reinterpret_cast<const char*>(pad.data()), 512);
            Write(out + "/notepad", QString(name) + "-3pads", bytes);
        }
    }
    {
        // Unlike the loop below, a missing file here is skipped without marking the run failed.
        QFile f(dataDir + "/Samples/2.5VOLT.sen");
        if (f.open(QIODevice::ReadOnly))
            Write(out + "/ini", "2.5VOLT.sen", f.readAll());
    }
    // Sensor files as shipped, each also as the table a spreadsheet gets, and pasted point rows.
    for (const char* name : {"2.5VOLT", "AirTemp2.5V", "Level100kPa5V", "Thermistor10k"}) {
        QFile f(dataDir + "/Samples/" + name + ".sen");
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
            failed = true;
            continue;
        }
        Write(out + "/sensor", QString(name) + ".sen", f.readAll());
        data::TQKSensor s;
        QString error;
        // The comma table is written only when the sensor loads; the .sen copy above is written
        // either way.
        if (s.OpenFile(f.fileName(), &error))
            Write(out + "/sensor", QString(name) + ".csv", s.AsTable(',').toUtf8());
    }
    // Tab-separated header row and three point rows, CRLF-terminated, as rows pasted from a
    // spreadsheet.
    Write(out + "/sensor", "points.txt", "Volts\tValue\r\n0\t0\r\n1.25\t50\r\n2.5\t100\r\n");

    // Configuration (DAT) files as "Save Config" writes them for each model.
    for (const auto& m : models) {
        int number = 0;
        QString description;
        QStringList dat;
        // A model whose header yields no DAT file gets no seed.
        if (link::QKExtractDatFile(Header(m.model), number, description, dat))
            Write(out + "/dat_config", QString("%1.dat").arg(m.name), dat.join("\r\n").toLatin1() + "\r\n");
    }

    // Raw downloads of the simulated loggers, small enough for the raw processing target.
    for (const auto& m : models) {
        // Each model gets downloads of 3 and 12 wakeups with seed 7. A file over 4096 bytes is
        // left out, since the raw processing target returns at once on larger inputs.
        for (int wakeups : {3, 12}) {
            const QByteArray raw = RawText(m.model, wakeups, 7);
            if (raw.size() <= 4096)
                Write(out + "/process_raw", QString("%1-%2.raw").arg(m.name).arg(wakeups), raw);
        }
    }

    // Site files as the program saves them.
    QTemporaryDir tmp;
    // SaveFile writes to a path, so each site file goes to a temporary folder and its bytes are
    // read back as the seed.
    for (const auto& m : models) {
        data::TSiteDownload site;
        site.Logger.StatusLoggerHeader = Header(m.model);
        site.Logger.FirstMonitorHeader = Header(m.model);
        site.Logger.ClockData = {0x00, 0x30, 0x12, 0x28, 0x02, 0x24, 0x03, 0, 0, 0};
        site.Files.Raw.Name = QString("%1.raw").arg(m.name);
        site.Files.Raw.Data = RawText(m.model, 4, 3);
        site.Files.Prn.Name = QString("%1.prn").arg(m.name);
        site.Files.Prn.Data = "\"Date\",\"Time\",\"C1\"\r\n02/28/24,22:00:00,1.25\r\n";
        site.Files.RawFileAge = data::DateTimeToFileDate(QDateTime(QDate(2024, 2, 29), QTime(9, 30)));
        site.ButtonDown = "Data";
        site.GraphFileType = "PRN";
        const QString file = tmp.filePath(QString("%1.lsf").arg(m.name));
        QString error;
        // A save failure marks the run failed and skips that model's seed.
        if (!site.SaveFile(file, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            failed = true;
            continue;
        }
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            Write(out + "/site_file", QString("%1.lsf").arg(m.name), bytes);
            // Only Gen1's site file is also seeded into the generic ini target.
            if (m.model == sim::LoggerModel::Gen1)
                Write(out + "/ini", "gen1.lsf", bytes);
        }
    }

    // Unit libraries: custom units as the program saves them.
    {
        data::TUnits units;
        QString error;
        if (!units.LoadFromXMLFile(dataDir + "/Units.xml", &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            failed = true;
        } else {
            // Unit slot 200 is filled in each of dimensions 0 to 2. For d = 0 this gives C0 = 0
            // and C1 = 1/3; for d = 2, C0 = 1.0 and C1 = 0.2.
            for (int d = 0; d < 3; ++d) {
                data::TUnit& u = units.Dimension(d).Units[200];
                u.Name = QString("Custom %1").arg(d);
                u.Abbreviation = QString("c%1").arg(d);
                u.C0 = 0.5 * d;
                u.C1 = 1.0 / (d + 3);
                u.IsAssigned = true;
                u.Default = false;
            }
            Write(out + "/units_xml", "custom.xml", units.SaveCustomUnitsToXMLUsingXMLDocument());
        }
    }

    // Command files: every command word, a quoted address and a scan line written by the program.
    {
        automation::TScanSiteArgs scan;
        // Each string field is set to "x" so the scan line is complete. The fields set below carry
        // the numeric and named values, and ToLine writes the line after the blank line.
        for (QString* v : {&scan.ProjectName, &scan.ScannerName, &scan.SiteName, &scan.Address, &scan.SiteFileName})
            *v = "x";
        scan.EnabledChannels = "5";
        scan.ChannelsPadded = "8";
        scan.DaysOfDataToShow = "2.5";
        scan.ModemName = "USB Modem";
        Write(out + "/command_file", "commands.cll",
              "PROJECT North\r\nSET COM3 9600\r\nGEN 2\r\nDOWNLOAD \"Site A | 555\" 9600 GEN2\r\n\r\n" +
                  scan.ToLine().toLatin1() + "\r\n");
        Write(out + "/command_file", "macros.txt", "[Open(\"/d/a.prn\")][Open(\"/d/b.cll\")]");
    }
    // Any failure above yields 1, even though the other seeds were written.
    return failed ? 1 : 0;
}

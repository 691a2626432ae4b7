// The File menu's "Reopen" list, driven with real clicks, the "Download Request" label, and the project's
// sounds on a machine that may have no audio device.
#include "Application.h"
#include "support/TestPaths.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "RecentFilesMenu.h"
#include "SoundPlayer.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// A small data file with a header block, column titles and two readings; both test files get the
// same bytes so each one loads.
const char* kPrn = "\"DATALOGGER #:\",1\r\n\"DESCRIPTION :\",\"TARVIK SIM     \"\r\n"
                   "\"FILE TYPE   :\",\"01 7F 00 00 00 01 00 01\"\r\n\"SAMPLE RATE :\",\"01:00:00\"\r\n"
                   "\"PRECISION   :\",\"-SINGLE-\"\r\n\"LAST RECORDING:\",\"05/01/24\",\"08:00:00\"\r\n"
                   "\"DATE    \",\"TIME    \",\"ANALOG 1\"\r\n\"MM/DD/YY\",\"HH:MM:SS\",\"Ground1 \"\r\n"
                   "\"        \",\"        \",\"C       \"\r\n"
                   "\"05/01/24\",\"06:00:00\",    1.5000\r\n\"05/01/24\",\"07:00:00\",    1.7000\r\n";

// True only when the file opens and every byte is written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A short mono 8 kHz 16-bit wave file of silence.
QByteArray Wave() {
    // 800 samples of 2 bytes give 1600 data bytes, a tenth of a second at 8000 samples per second.
    const quint32 samples = 800, data = samples * 2;
    QByteArray w;
    // Little-endian writers: `u32(16)` appends the bytes 10 00 00 00.
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) w.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](quint16 v) { w.append(char(v & 0xFF)).append(char(v >> 8)); };
    w.append("RIFF");
    // The RIFF size counts what follows it: 4 for "WAVE", 24 for the fmt chunk, 8 for the data
    // header, plus 1600 data bytes.
    u32(36 + data);
    w.append("WAVEfmt ");
    u32(16);
    // Format 1 is PCM; the next value is one channel.
    u16(1);
    u16(1);
    u32(8000);
    // Byte rate 8000 × 2 = 16000, block align 2 bytes, 16 bits per sample.
    u32(16000);
    u16(2);
    u16(16);
    w.append("data");
    u32(data);
    w.append(QByteArray(int(data), '\0'));
    return w;
}

// Starts the whole application on a temporary home with one project, alpha, and waits until its
// start-up has reached the "command line" step.
struct TApp {
    test::TTempHome home;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    explicit TApp(const QByteArray& settings = {}) {
        const QString folder = home.Project("alpha");
        // Settings are written into alpha.ini before the application starts, so the project reads
        // them at activation; empty settings leave the file as `home.Project` made it.
        if (!settings.isEmpty()) WriteFile(folder + "/alpha.ini", settings);
        home.ProjectList({"alpha"});
        app = std::make_unique<TApplication>("/usr/bin/tarvik", QStringList{});
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
    }
    TMainWindow* Main() { return app->MainWindow(); }
};

// Compares the full text, mnemonic ampersands included; gives null when no action matches.
QAction* ActionNamed(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions)
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

// Opening a, b and a again lists each file once, newest first, with numbered mnemonics.
TEST(ReopenMenu, ListsEachOpenedFileOnceNewestFirstAndReopensByClick) {
    TApp t;
    TMainWindow* main = t.Main();
    main->resize(900, 600);
    main->show();
    const QString a = t.home.Path("north.prn"), b = t.home.Path("south & east.prn");
    ASSERT_TRUE(WriteFile(a, kPrn));
    ASSERT_TRUE(WriteFile(b, kPrn));
    auto* reopen = main->RecentFiles();
    ASSERT_NE(reopen, nullptr);
    // The menu stays disabled until a file has been opened.
    EXPECT_FALSE(reopen->Menu()->isEnabled()); // nothing opened yet

    ASSERT_TRUE(main->LoadHollindeFile(a));
    ASSERT_TRUE(main->LoadHollindeFile(b));
    ASSERT_TRUE(main->LoadHollindeFile(a));
    // A load that fails adds nothing to the list.
    EXPECT_FALSE(main->LoadHollindeFile(t.home.Path("missing.prn"))); // a missing file is not listed
    EXPECT_EQ(reopen->Captions(), (QStringList{"&1 " + a, "&2 " + b}));

    // File → Reopen → the second entry, with the mouse.
    QMenuBar* bar = main->menuBar();
    QMenu* file = main->Menu("&File");
    ASSERT_NE(file, nullptr);
    // A click on the centre of the File entry's geometry in the menu bar opens it as a user would.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(WaitFor([&] { return file->isVisible(); }));
    QMenu* sub = reopen->Menu();
    EXPECT_EQ(sub->accessibleName(), "Reopen");
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(sub->menuAction()).center());
    ASSERT_TRUE(WaitFor([&] { return sub->isVisible(); }));
    // The '&' in "south & east" is doubled in the action's text so it shows as a character rather
    // than a mnemonic, while `Captions()` keeps it single.
    QAction* second = ActionNamed(sub->actions(), "&2 " + QString(b).replace('&', "&&"));
    ASSERT_NE(second, nullptr);

    // What the person sees: the window with both menus open.
    {
        // A grab of the window leaves out the open popup menus, so each is painted over it at its
        // offset from the window's position.
        QPixmap shot = main->grab();
        QPainter painter(&shot);
        painter.drawPixmap(file->pos() - main->pos(), file->grab());
        painter.drawPixmap(sub->pos() - main->pos(), sub->grab());
        const QString dir = tarvik::test::ScreenshotDir();
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + "/reopen_menu.png"));
    }

    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(second).center());
    // Reopening b moves it to the front, giving b then a, and the File menu closes.
    ASSERT_TRUE(WaitFor([&] { return reopen->Captions().value(0) == "&1 " + b; }));
    EXPECT_EQ(reopen->Captions(), (QStringList{"&1 " + b, "&2 " + a}));
    EXPECT_FALSE(file->isVisible());

    auto* label = main->findChild<QLabel*>("DownloadRequestLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Download Request");
    EXPECT_EQ(label->accessibleName(), "Download Request");
}

// A missing file is refused; an existing one is accepted both from the test's thread and from a
// worker thread, and only the two accepted requests are counted.
TEST(Sounds, PlayFromAnyThreadWithoutWaitingAndNeverFailForWantOfADevice) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("Boing.wav");
    ASSERT_TRUE(WriteFile(wav, Wave()));
    TQtSoundPlayer player;
    EXPECT_FALSE(player.Play(dir.filePath("none.wav")));
    EXPECT_TRUE(player.Play(wav));
    bool fromWorker = false;
    // `QThread::create` runs the lambda on a new thread; it is deleted only after it has finished.
    QThread* worker = QThread::create([&] { fromWorker = player.Play(wav); });
    worker->start();
    ASSERT_TRUE(WaitFor([&] { return worker->isFinished(); }));
    delete worker;
    EXPECT_TRUE(fromWorker);
    // Each request either started on a device or was skipped silently (a machine without one).
    EXPECT_TRUE(WaitFor([&] { return player.Started() + player.Skipped() == 2; }));
}

// With audio feedback on and a project sound of its own, activation plays one test sound, shows no
// message and leaves audio enabled.
TEST(Sounds, TheTestSoundAtActivationKeepsAudioOn) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("Boing.wav");
    ASSERT_TRUE(WriteFile(wav, Wave()));
    TApp t("[Audio]\r\nAudio Feedback=1\r\nUse Default Sounds=0\r\nRAW Processed Sound File=" + wav.toUtf8() + "\r\n");
    EXPECT_TRUE(t.Main()->Session().CurrentProject.Audio.Enabled);
    EXPECT_TRUE(t.answers->Texts.isEmpty()) << t.answers->Texts.join('\n').toStdString();
    // The cast expects the link's sound player to be a `TQtSoundPlayer`.
    auto& player = static_cast<TQtSoundPlayer&>(t.app->Link().Sound());
    EXPECT_TRUE(WaitFor([&] { return player.Started() + player.Skipped() == 1; }));
}

// With the standard sounds, each of the four configured files exists and starts with a RIFF
// header, and activation plays one of them.
TEST(Sounds, AProjectWithTheStandardSoundsPlaysTheShippedOnes) {
    TApp t("[Audio]\r\nAudio Feedback=1\r\n");
    const auto& audio = t.Main()->Session().CurrentProject.Audio;
    EXPECT_TRUE(audio.UseDefaultSounds);
    for (const QString& file : {audio.MonitorPulseWavFile, audio.DownloadSucessFullWavFile,
                                audio.CommunicationsErrorWaveFile, audio.RawProcessingCompleteWavFile}) {
        QFile wav(file);
        ASSERT_TRUE(wav.open(QIODevice::ReadOnly)) << file.toStdString();
        // The first 12 bytes hold the RIFF header, which must begin with "RIFF".
        EXPECT_TRUE(wav.read(12).startsWith("RIFF")) << file.toStdString();
    }
    EXPECT_TRUE(audio.Enabled);
    auto& player = static_cast<TQtSoundPlayer&>(t.app->Link().Sound());
    EXPECT_TRUE(WaitFor([&] { return player.Started() + player.Skipped() == 1; }));
}

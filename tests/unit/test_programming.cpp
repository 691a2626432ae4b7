// The programming page as a model: defaults, offers per model, page to header and back, and the refusals that
// happen before anything is sent.
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/Programming.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::workflows;

TEST(Programming, NewConfigurationDefaults) {
    // A new configuration converted to a header raises no errors and gives these defaults.
    const TProgrammingChoices c = LoadNewDatFile();
    TChoiceMessages msgs;
    const auto h = QKLoadProgrammingTabToDecodedHeader(c, &msgs);
    EXPECT_TRUE(msgs.Errors.isEmpty());
    EXPECT_TRUE(h.IsKano);
    EXPECT_EQ(h.SampleRate, (link::TKanoTimeReading{1, 0, 0}));
    EXPECT_TRUE(h.DoublePrecision);
    EXPECT_TRUE(h.StopOnMemFull);
    EXPECT_EQ(h.StartMode, link::smImmediate);
    EXPECT_EQ(h.RecordingMode, link::rmTimed);
    EXPECT_FALSE(h.AnalogsEnabled);
    EXPECT_FALSE(h.StrobeEnabled);
    EXPECT_EQ(h.ReadingsPerWakeup, 1);
    // The warm-up is compared as the code of the ".035" text.
    EXPECT_EQ(h.WarmUp, link::KanoWarmupTimeBitCode(".035"));
    EXPECT_TRUE(c.ExceptionChannels[1]);
    EXPECT_EQ(c.ExceptionType, "None");
}

// The multiplexer is offered exactly when the 5 V scale is; both come from the same expected
// value. Every model offers 32 warm-up times.
TEST(Programming, OffersPerModel) {
    struct Case {
        TLoggerModelChoice model;
        int channels;
        bool scale;
        int modes, types;
    } cases[] = {{TLoggerModelChoice::FirstGeneration, 8, true, 3, 5},
                 {TLoggerModelChoice::RB, 11, false, 2, 3},
                 {TLoggerModelChoice::VD, 25, false, 2, 3}};
    for (const auto& c : cases) {
        const auto o = SetLoggerType(c.model);
        EXPECT_EQ(o.Channels, c.channels);
        EXPECT_EQ(o.ScaleChoice, c.scale);
        EXPECT_EQ(o.Multiplexor, c.scale);
        EXPECT_EQ(o.RecordingModes.size(), c.modes);
        EXPECT_EQ(o.ExceptionTypes.size(), c.types);
        EXPECT_EQ(o.WarmUpTimes.size(), 32);
    }
    // The RB list starts with the text for code 0.
    EXPECT_EQ(SetLoggerType(TLoggerModelChoice::RB).WarmUpTimes.first(), link::RBWarmupTimeString(0));
}

TEST(Programming, ChoicesToHeaderRules) {
    TProgrammingChoices c = LoadNewDatFile();
    c.StrobeOn = true;
    // Strobe on with the default range gives a 4-byte count with accumulator overflow, and the
    // "0-9999" range narrows it to 2 bytes.
    auto h = QKLoadProgrammingTabToDecodedHeader(c);
    EXPECT_EQ(h.BytesOfStrobeCount, 4);
    EXPECT_TRUE(h.AccumOverflow);
    EXPECT_TRUE(h.StrobeAccumEnabled);
    c.StrobeRange = "0-9999";
    EXPECT_EQ(QKLoadProgrammingTabToDecodedHeader(c).BytesOfStrobeCount, 2);

    c.Multiplexor = true;
    // The multiplexer doubles readings per wakeup from 1 to 2.
    EXPECT_EQ(QKLoadProgrammingTabToDecodedHeader(c).ReadingsPerWakeup, 2);
    c.Model = TLoggerModelChoice::RB; // no multiplexer, no 5 V scale on the larger models
    c.FiveVoltScale[1] = true;
    h = QKLoadProgrammingTabToDecodedHeader(c);
    EXPECT_EQ(h.ReadingsPerWakeup, 1);
    EXPECT_FALSE(h.Analog5VoltScale[1]);

    // "Timed&Exception" shares code 1 with "Exception". Snapshot gets code 2 but is refused, and
    // an unknown text gives code 0 and is refused. The error texts are compared exactly.
    struct Mode {
        const char* text;
        int code;
        const char* error;
    } modes[] = {{"Timed", 0, nullptr},
                 {"Exception", 1, nullptr},
                 {"Timed&Exception", 1, nullptr},
                 {"Snapshot", 2, "Tarvik does not support snapshot mode yet."},
                 {"Sometimes", 0, "Unknow recording mode!"}};
    for (const auto& m : modes) {
        c.RecordingMode = m.text;
        TChoiceMessages msgs;
        EXPECT_EQ(QKLoadProgrammingTabToDecodedHeader(c, &msgs).RecordingMode, m.code);
        EXPECT_EQ(msgs.Refused, m.error != nullptr);
        if (m.error) {
            EXPECT_EQ(msgs.Errors, QStringList{m.error});
        }
    }
    // With no model the header is still Kano, but an error is reported about the warm-up.
    c = LoadNewDatFile();
    c.Model = TLoggerModelChoice::None;
    TChoiceMessages msgs;
    EXPECT_TRUE(QKLoadProgrammingTabToDecodedHeader(c, &msgs).IsKano);
    EXPECT_EQ(msgs.Errors, QStringList{"No data logger type was selected for the warmup time."});

    // Bounds of the sample rate: 0:00:00 and anything past 24:00:00 are refused, while 1 s and
    // 24:00:00 itself pass.
    for (const auto& [hours, minutes, seconds, valid] : std::vector<std::tuple<int, int, int, bool>>{
             {0, 0, 0, false}, {24, 0, 1, false}, {0, 0, 1, true}, {24, 0, 0, true}, {23, 59, 59, true}})
        EXPECT_EQ(SampleRateIsValid(hours, minutes, seconds), valid)
            << hours << ":" << minutes << ":" << seconds;
}

// For each model the path is choices to dat lines, to raw header, to decoded header, and back to
// choices.
TEST(Programming, DatRoundTripKeepsTheChoices) {
    for (auto model : {TLoggerModelChoice::FirstGeneration, TLoggerModelChoice::RB, TLoggerModelChoice::VD}) {
        TProgrammingChoices c = LoadNewDatFile();
        c.Model = model;
        c.ChannelEnabled[1] = c.ChannelEnabled[3] = true;
        // Channels are 1-based, so the model's channel count indexes its last channel.
        c.ChannelEnabled[SetLoggerType(model).Channels] = true;
        c.Hours = 0, c.Minutes = 5, c.Seconds = 30;
        c.DoublePrecision = false;
        c.StopWhenFull = false;
        c.ParallelsEnabled = true;
        c.WarmUp = SetLoggerType(model).WarmUpTimes[3];
        if (model == TLoggerModelChoice::FirstGeneration) {
            c.FiveVoltScale[3] = true;
            c.MinOn = true, c.MinEvery = 300, c.MinAfter = 2;
        }
        link::TLoggerHeader header{};
        QString error;
        ASSERT_TRUE(DatToHeader(MakeDatFromChoices(c), header, &error)) << error.toStdString();
        // back starts from the defaults, so each field checked must have come through the header.
        TProgrammingChoices back = LoadNewDatFile();
        QKLoadDecodedHeaderToProgrammingTab(link::QKDecodeLoggerHeader(header), back);
        EXPECT_EQ(back.Model, model);
        EXPECT_EQ(back.ChannelEnabled, c.ChannelEnabled);
        EXPECT_EQ(back.FiveVoltScale, c.FiveVoltScale);
        EXPECT_EQ(back.Minutes, 5);
        EXPECT_EQ(back.Seconds, 30);
        EXPECT_FALSE(back.DoublePrecision);
        EXPECT_FALSE(back.StopWhenFull);
        EXPECT_TRUE(back.ParallelsEnabled);
        EXPECT_EQ(back.WarmUp, c.WarmUp);
        EXPECT_EQ(back.MinOn, c.MinOn);
        EXPECT_EQ(back.MinEvery, c.MinEvery);
        // Differences between the header built from the choices and the decoded one must be empty.
        // The negative lookahead keeps only the lines that do not begin with "Unit".
        EXPECT_TRUE(ConfigurationDifferences(QKLoadProgrammingTabToDecodedHeader(c),
                                             link::QKDecodeLoggerHeader(header))
                        .filter(QRegularExpression("^(?!Unit)"))
                        .isEmpty());
    }
    // With the multiplexer the second bank's boxes mirror the first's.
    link::TDecodedLoggerHeader mux;
    // Channels 1 and 3 with the multiplexer show up as 9 and 11 in the choices, an offset of 8,
    // while 10 stays off.
    mux.IsKano = true;
    mux.MultiplexorEnabled = true;
    mux.AnalogActive[1] = mux.AnalogActive[3] = true;
    TProgrammingChoices c = LoadNewDatFile();
    QKLoadDecodedHeaderToProgrammingTab(mux, c);
    EXPECT_TRUE(c.ChannelEnabled[9] && c.ChannelEnabled[11] && !c.ChannelEnabled[10]);

    link::TLoggerHeader header{};
    QString error;
    EXPECT_FALSE(DatToHeader(QStringList(47, "0"), header, &error));
    QStringList bad(48, "0");
    bad[7] = "256";
    EXPECT_FALSE(DatToHeader(bad, header, &error));
    EXPECT_TRUE(error.contains("line 8")) << error.toStdString();
    // The text is trimmed and then padded or cut to 11 characters: "abc" gets 8 spaces, and "a
    // very long text" becomes "a very long".
    EXPECT_EQ(AdvancedSendDescription("abc"), "abc        ");
    EXPECT_EQ(AdvancedSendDescription("  a very long text "), "a very long");
}

// Refusals happen before the link is touched: the link here has no port at all.
TEST(Programming, RefusalsWriteNothing) {
    // The link object here has no port, so any run that got as far as writing would fail.
    link::TLoggerHWInterface linkObject;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter(op);
    project::THollindeProject project;
    TWorkflowState state;
    TWorkflowViews views;
    data::TQKSensorFormat format;
    TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};

    TProgrammingChoices c = LoadNewDatFile();
    // Hours 0 with the default minutes and seconds is refused with one message, and before the
    // restart question.
    c.Hours = 0;
    EXPECT_FALSE(ProgramDataLogger(ctx, c, 0, 100, true));
    EXPECT_EQ(op.Messages(),
              QStringList{"The sample rate is not valid please enter a valid sample rate and try again"});

    op.Log.clear();
    c = LoadNewDatFile(); // first generation, every input off
    // The answers are used in order: yes to the restart question, no to the question about inputs
    // that are all off. After that comes the not-reprogrammed notice, three messages in all.
    op.Answers = {true, false};
    EXPECT_FALSE(ProgramDataLogger(ctx, c, 0, 100, true));
    const QStringList asked = op.Messages();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0], "This Action will restart the loggers memory.  Do you want to proceed? ");
    EXPECT_TRUE(asked[1].startsWith("None of the datalogger's inputs are enabled."));
    EXPECT_EQ(asked[2], "The datalogger was not reprogramed.");

    op.Log.clear();
    // Declining the restart stops the run after that one question, even though an input is now
    // enabled.
    op.Answers = {false}; // the restart question declined
    c.ChannelEnabled[1] = true;
    EXPECT_FALSE(ProgramDataLogger(ctx, c, 0, 100, true));
    EXPECT_EQ(op.Log.size(), 1u);

    // A delayed start goes to the set-clock dialog instead of writing.
    op.Log.clear();
    // The callback receives the choices shown, and its true result becomes the call's result
    // without a write.
    op.Answers = {true};
    c.Start = "After delay";
    bool dialog = false;
    EXPECT_TRUE(ProgramDataLogger(ctx, c, 0, 100, true, std::nullopt, [&](const TProgrammingChoices& shown) {
        dialog = shown.Start == "After delay";
        return true;
    }));
    EXPECT_TRUE(dialog);
    EXPECT_EQ(op.Log.size(), 1u); // the restart question only

    // The larger models ask nothing about inputs that are all off (this link has no port, so the write
    // fails).
    op.Log.clear();
    // No answers are queued, and the check is that none of the logged messages is the question
    // about inputs.
    op.Answers.clear();
    TProgrammingChoices rb = LoadNewDatFile();
    rb.Model = TLoggerModelChoice::RB;
    EXPECT_FALSE(ProgramDataLogger(ctx, rb, 0, 100, false));
    for (const auto& e : op.Log)
        EXPECT_FALSE(e.text.contains("None of the datalogger's inputs")) << e.text.toStdString();

    op.Log.clear();
    // Snapshot is refused before the restart question, so the refusal is the only message.
    c.Start = "Now";
    c.RecordingMode = "Snapshot";
    EXPECT_FALSE(ProgramDataLogger(ctx, c, 0, 100, true));
    EXPECT_EQ(op.Messages(), QStringList{"Tarvik does not support snapshot mode yet."});
    EXPECT_TRUE(op.Answers.empty());
}

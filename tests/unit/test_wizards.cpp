// The level and set-value wizards' rules: coefficients, notes, channel banks, scales and averages.
#include "workflows/Wizards.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik::workflows;
using tarvik::data::TQKSensor;

namespace {

// Builds a sensor named Level in metres with the given six coefficients; each wizard result must
// carry EngUnit through unchanged.
TQKSensor Sensor(std::array<double, 6> coef) {
    TQKSensor s;
    s.Name = "Level";
    s.EngUnit = "m";
    s.coef = coef;
    return s;
}

} // namespace

TEST(Wizards, NewCoefficientsFollowTheRules) {
    struct Case {
        const char* name;
        TWizardKind kind;
        std::array<double, 6> old;
        double target, reading;
        std::array<double, 6> want;
    };
    // Set value shifts C0 by target − reading: 1 + (10 − 4) = 7. Invert negates every coefficient,
    // then adds target + reading to C0: −1 + 14 = 13, so a reading of 4 on the old curve now shows
    // 10. In the cubic case C0 becomes −0.5 + 3 = 2.5.
    const Case cases[] = {
        {"invert", TWizardKind::InvertAndSetValue, {1, 2, 0, 0, 0, 0}, 10, 4, {13, -2, 0, 0, 0, 0}},
        {"set value", TWizardKind::SetValue, {1, 2, 0, 0, 0, 0}, 10, 4, {7, 2, 0, 0, 0, 0}},
        {"invert cubic",
         TWizardKind::InvertAndSetValue,
         {0.5, 1, -2, 3, 0, 0.1},
         2,
         1,
         {2.5, -1, 2, -3, 0, -0.1}},
        {"set value negative",
         TWizardKind::SetValue,
         {-3, 1, 0.5, 0, 0, 0},
         -1,
         2.5,
         {-6.5, 1, 0.5, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TQKSensor n = GenerateNewSensor(c.kind, Sensor(c.old), c.target, c.reading, {});
        for (size_t i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(n.coef[i], c.want[i]) << i;
        const bool invert = c.kind == TWizardKind::InvertAndSetValue;
        EXPECT_EQ(n.SensorInverted, invert);
        EXPECT_EQ(n.SensorAdjusted, !invert);
        // The coefficients from before the change are kept in the field of the wizard that ran, so
        // a reopened wizard can start from them.
        EXPECT_EQ(invert ? n.InvertAndSetValueOldCoef : n.SetValueOldCoef, c.old);
        EXPECT_EQ(n.EngUnit, "m");
    }
    EXPECT_EQ(ProposedSensorName(TWizardKind::InvertAndSetValue, "Level"), "Level_inverted");
    EXPECT_EQ(ProposedSensorName(TWizardKind::SetValue, "Level"), "Level_adjusted");
}

TEST(Wizards, ReopeningStartsFromTheSensorBeforeTheLastAdjustment) {
    for (TWizardKind kind : {TWizardKind::InvertAndSetValue, TWizardKind::SetValue}) {
        SCOPED_TRACE(int(kind));
        // The points 3.5 and 4.5 become the averaging points stored in the notes.
        const TQKSensor first = GenerateNewSensor(kind, Sensor({1, 2, 0, 0, 0, 0}), 10, 4, {3.5, 4.5});
        TQKSensor reopened = first;
        // Restoring the notes puts the earlier coefficients {1, 2} back into the sensor and
        // returns the target, reading and points, so running the wizard again with the same values
        // gives the same curve instead of shifting it twice.
        const TWizardNotes notes = RestoreEarlierNotes(kind, reopened);
        ASSERT_TRUE(notes.Present);
        EXPECT_EQ(notes.ValueToSet, 10);
        EXPECT_EQ(notes.CurrentReading, 4);
        EXPECT_EQ(notes.Points, (std::vector<double>{3.5, 4.5}));
        EXPECT_EQ(reopened.coef, (std::array<double, 6>{1, 2, 0, 0, 0, 0}));
        EXPECT_EQ(GenerateNewSensor(kind, reopened, 10, 4, {}).coef, first.coef);
    }
    // An inversion keeps the earlier set-value notes; a set value drops the inversion's.
    const TQKSensor adjusted = GenerateNewSensor(TWizardKind::SetValue, Sensor({1, 2, 0, 0, 0, 0}), 5, 1, {});
    const TQKSensor inverted = GenerateNewSensor(TWizardKind::InvertAndSetValue, adjusted, 10, 4, {});
    EXPECT_TRUE(inverted.SensorAdjusted);
    EXPECT_EQ(inverted.SetValueValueToSet, 5);
    EXPECT_FALSE(GenerateNewSensor(TWizardKind::SetValue, inverted, 1, 1, {}).SensorInverted);
}

TEST(Wizards, ChannelsBanksAndScales) {
    // One reading is shared by every case, and only Multiplexed and Bank change per case, so the
    // volts and flags set here hold throughout.
    TLiveReading r;
    r.Active.fill(true);
    r.Volts.fill(1.0);
    // 0 V is expected back as 1e-10, not as zero.
    r.Volts[3] = 0;
    // Inputs default to the 2.5 V scale: 3 V is clipped to 2.5, but 6 V, above 5 V, is returned as
    // read. Input 6, on the 5 V scale, clips 6 V to 5.
    r.Volts[4] = 3.0;
    r.Volts[5] = 6.0;
    r.FiveVoltScale[6] = true;
    r.Volts[6] = 6.0;
    r.Active[7] = false;
    struct Case {
        const char* name;
        bool multiplexed;
        int bank, channel;
        TWizardChannelReading::State state;
        double scaled;
    };
    // Without a multiplexer there are no channels above 8. With one, bank 1 serves channels 1..8
    // and bank 2 serves 9 and up, so channel 15 reads input 15 − 8 = 7, which is inactive.
    const Case cases[] = {
        {"plain", false, 1, 1, TWizardChannelReading::Read, 1.0},
        {"zero volts", false, 1, 3, TWizardChannelReading::Read, 1e-10},
        {"2.5 V scale clipped", false, 1, 4, TWizardChannelReading::Read, 2.5},
        {"2.5 V scale above 5 V as read", false, 1, 5, TWizardChannelReading::Read, 6.0},
        {"5 V scale clipped", false, 1, 6, TWizardChannelReading::Read, 5.0},
        {"inactive input", false, 1, 7, TWizardChannelReading::Disabled, 0},
        {"second bank without multiplexer", false, 1, 9, TWizardChannelReading::Disabled, 0},
        {"channel 9 from bank 1", true, 1, 9, TWizardChannelReading::OtherBank, 0},
        {"channel 9 from bank 2", true, 2, 9, TWizardChannelReading::Read, 1.0},
        {"channel 1 from bank 2", true, 2, 1, TWizardChannelReading::OtherBank, 0},
        {"channel 15 is input 7", true, 2, 15, TWizardChannelReading::Disabled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.Multiplexed = c.multiplexed;
        r.Bank = c.bank;
        const TWizardChannelReading got = ReadChannel(r, c.channel);
        EXPECT_EQ(got.Status, c.state);
        EXPECT_DOUBLE_EQ(got.ScaledVolts, c.scaled);
    }
}

TEST(Wizards, ValuesAveragesAndTheWizardLoop) {
    TQKSensor log = Sensor({1, 2, 0, 0, 0, 0});
    log.Logarithmic = true;
    log.Resistance = 10000;
    log.Excitation = 2.5;
    // At 1.25 V, half of the 2.5 V excitation, the expected value is C0 + C1·ln(10000).
    EXPECT_DOUBLE_EQ(WizardSensorValue(log, 1.25), 1 + 2 * std::log(10000.0));
    // The curve is a polynomial up to the fifth power of the reading: 1 + 2·2^5 = 65.
    EXPECT_DOUBLE_EQ(WizardSensorValue(Sensor({1, 0, 0, 0, 0, 2}), 2), 65);

    TReadingAverage avg;
    for (double v : {1.0, 2.0, 3.0})
        avg.Add(v);
    // Compared as text with five decimals, so rounding below that is ignored.
    EXPECT_EQ(QString::number(avg.Average(), 'f', 5), "2.00000");

    // A multiplexed logger alternates banks: channel 9 takes only the second bank's readings.
    int call = 0;
    TWizardRequest request;
    request.Kind = TWizardKind::SetValue;
    request.Channel = 9;
    request.Samples = 3;
    request.ValueToSet = 10;
    request.Working = Sensor({0, 2, 0, 0, 0, 0});
    // Even calls report bank 1 with 99 V on input 1, and odd calls report bank 2 with 0.5, 1.0 and
    // 1.5 V. Channel 9 reads input 1 only from bank 2, so the 99 V never enters, and with C1 2 the
    // three samples become 1, 2 and 3.
    request.Readings = [&]() -> std::optional<TLiveReading> {
        TLiveReading r;
        r.Active.fill(true);
        r.Multiplexed = true;
        r.Bank = call % 2 ? 2 : 1;
        r.Volts[1] = r.Bank == 2 ? 0.5 * (1 + call / 2) : 99;
        ++call;
        return r;
    };
    const TWizardResult got = RunWizard(request);
    ASSERT_TRUE(got.Ok) << got.Error.toStdString();
    EXPECT_EQ(got.Average.Values(), (std::vector<double>{1, 2, 3}));
    // The average is 2, so C0 = 0 + (10 − 2) = 8; three samples fill points 0..2 only.
    EXPECT_DOUBLE_EQ(got.NewSensor.coef[0], 8);
    EXPECT_TRUE(got.NewSensor.SetValuePointsForAverageFilled[2]);
    EXPECT_FALSE(got.NewSensor.SetValuePointsForAverageFilled[3]);

    // A source that yields no reading makes the run fail.
    request.Readings = [] { return std::optional<TLiveReading>{}; };
    EXPECT_FALSE(RunWizard(request).Ok);
}

TEST(Wizards, SavingAndTheGroupTool) {
    QTemporaryDir dir;
    TQKSensor s = GenerateNewSensor(TWizardKind::SetValue, Sensor({1, 2, 0, 0, 0, 0}), 10, 4, {});
    QString error;
    // Only sensor file extensions are accepted, and a refused save creates no file.
    EXPECT_FALSE(SaveWizardSensor(s, dir.filePath("new.txt"), &error));
    EXPECT_EQ(error, "Unknow file type");
    EXPECT_FALSE(QFile::exists(dir.filePath("new.txt")));
    ASSERT_TRUE(SaveWizardSensor(s, dir.filePath("Level_adjusted.sen"), &error)) << error.toStdString();
    TQKSensor back;
    ASSERT_TRUE(back.OpenFile(dir.filePath("Level_adjusted.sen"), &error)) << error.toStdString();
    EXPECT_EQ(back.Name, "Level_adjusted");
    EXPECT_EQ(back.coef, s.coef);
    EXPECT_TRUE(back.SensorAdjusted);

    // Round 1 maps to point 0 and round 20 to point 9. Odd rounds read channels 9 and up, and even
    // rounds read channels 1..8.
    EXPECT_EQ(GroupPointIndex(1), 0);
    EXPECT_EQ(GroupPointIndex(20), 9);
    EXPECT_TRUE(GroupRoundReadsChannel(1, 9) && GroupRoundReadsChannel(1, 20) &&
                !GroupRoundReadsChannel(1, 1));
    EXPECT_TRUE(GroupRoundReadsChannel(2, 1) && !GroupRoundReadsChannel(2, 9) &&
                !GroupRoundReadsChannel(2, 20));

    TGroupFields f;
    // The spaces around the group name are trimmed before it forms WellCh03.
    f.GroupName = " Well ";
    f.CalibrationNumber = "C7";
    f.ValueToSet = 10;
    TQKSensor g = Sensor({1, 2, 0, 0, 0, 0});
    EXPECT_FALSE(GroupSetValue(g, 3, f)); // no averaged point: nothing to shift by
    g.SetValuePointsForAverage[0] = 3;
    g.SetValuePointsForAverage[1] = 5;
    g.SetValuePointsForAverageFilled[0] = g.SetValuePointsForAverageFilled[1] = true;
    // Points 3 and 5 average to 4, so C0 = 1 + (10 − 4) = 7; the name uses a two-digit channel
    // number.
    ASSERT_TRUE(GroupSetValue(g, 3, f));
    EXPECT_EQ(g.Name, "WellCh03");
    EXPECT_EQ(g.CalNumber, "C7-WellCh03");
    EXPECT_DOUBLE_EQ(g.coef[0], 7);
    EXPECT_DOUBLE_EQ(g.SetValueCurrentReading, 4);
    // This sensor has a filled point, so its refusal comes from NotGraphed in its name.
    TQKSensor hidden = Sensor({1, 2, 0, 0, 0, 0});
    hidden.Name = "PumpNotGraphed";
    hidden.SetValuePointsForAverageFilled[0] = true;
    EXPECT_FALSE(GroupSetValue(hidden, 4, f));
}

TEST(Wizards, GroupToolAveragesTenPointsPerChannel) {
    // Index 0 is unused, so an array index is the channel number 1..25.
    std::array<TQKSensor, 26> store;
    std::array<TQKSensor*, 26> sensors{};
    for (int c = 1; c <= 25; ++c) {
        store[size_t(c)] = Sensor({1, 2, 0, 0, 0, 0});
        sensors[size_t(c)] = &store[size_t(c)];
    }
    // Channel 4 is skipped by its name and channel 7 by its null pointer. Channel 5's leftover
    // point 15 lies past the ten points used, so it must not enter the average.
    store[4].Name = "SpareNotGraphed";
    store[5].SetValuePointsForAverage[15] = 1000; // left from an earlier adjustment
    store[5].SetValuePointsForAverageFilled[15] = true;
    sensors[7] = nullptr;
    // Reading n gives channel c the value c + n; the 3rd reading is the first kept, the 22nd the last. A
    // failed reading repeats the values last read.
    int n = 0;
    const TChannelValuesSource source = [&]() -> std::optional<TChannelValues> {
        ++n;
        if (n == 10)
            return std::nullopt;
        TChannelValues v{};
        for (int c = 1; c <= 25; ++c)
            v[size_t(c)] = c + n;
        return v;
    };
    TGroupFields f;
    f.GroupName = "G";
    f.ValueToSet = 100;
    bool failed = false;
    // The run carries on past the failed 10th reading but reports it through failed; 22 readings
    // are taken in all.
    const std::vector<int> adjusted = RunGroupSetValue(sensors, f, source, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(n, 22);
    // Only channels up to 23 are adjusted; 24 and 25 are read and have their points filled, but
    // they keep their curve.
    std::vector<int> want;
    for (int c = 1; c <= 23; ++c)
        if (c != 4 && c != 7)
            want.push_back(c);
    EXPECT_EQ(adjusted, want);
    // Channels 1..8 are read in even rounds (readings 4, 6, ..., 22; reading 10 failed and repeats 9),
    // 9..25 in odd rounds (readings 3, 5, ..., 21).
    const double evenMean = (4 + 6 + 8 + 9 + 12 + 14 + 16 + 18 + 20 + 22) / 10.0;
    const double oddMean = (3 + 5 + 7 + 9 + 11 + 13 + 15 + 17 + 19 + 21) / 10.0;
    EXPECT_DOUBLE_EQ(store[5].SetValueCurrentReading, 5 + evenMean);
    EXPECT_DOUBLE_EQ(store[5].coef[0], 100 - (5 + evenMean) + 1);
    EXPECT_DOUBLE_EQ(store[12].SetValueCurrentReading, 12 + oddMean);
    EXPECT_EQ(store[12].Name, "GCh12");
    EXPECT_EQ(store[24].coef[0], 1); // channels above 23 keep their curve
    EXPECT_TRUE(store[24].SetValuePointsForAverageFilled[9]);
}

TEST(Wizards, AWizardSensorSavedAsCsvIsItsTable) {
    QTemporaryDir dir;
    TQKSensor s = GenerateNewSensor(TWizardKind::InvertAndSetValue, Sensor({1, 2, 0, 0, 0, 0}), 10, 4, {4.0});
    QString error;
    ASSERT_TRUE(SaveWizardSensor(s, dir.filePath("Level_inverted.csv"), &error)) << error.toStdString();
    // A csv copy does not count as a sensor file, while the .SEN check ignores case.
    EXPECT_FALSE(WizardSavesSensorFile(dir.filePath("Level_inverted.csv")));
    EXPECT_TRUE(WizardSavesSensorFile(dir.filePath("Level_inverted.SEN")));
    TQKSensor back;
    // The csv carries the inverted flag and the averaging point as well as the coefficients.
    ASSERT_TRUE(back.OpenFromCsv(dir.filePath("Level_inverted.csv"), &error)) << error.toStdString();
    EXPECT_EQ(back.Name, "Level_inverted");
    EXPECT_EQ(back.coef, s.coef);
    EXPECT_TRUE(back.SensorInverted);
    EXPECT_DOUBLE_EQ(back.InvertAndSetValuePointsForAverage[0], 4.0);
}

TEST(Wizards, GroupCalibrationOfAFormatWritesOneSensorFilePerChannel) {
    QTemporaryDir dir;
    tarvik::data::TQKSensorFormat format;
    for (int c = 1; c <= 25; ++c)
        *format.Channel[size_t(c)] = Sensor({1, 2, 0, 0, 0, 0});
    format.Channel[2]->Name = "SpareNotGraphed";
    // Every channel reads 4 whatever the round; the value to set is 10, so every C0 becomes 7.
    const TChannelValuesSource readings = [] {
        TChannelValues v{};
        v.fill(4);
        return std::optional<TChannelValues>(v);
    };
    TGroupFields f;
    f.ValueToSet = 10;
    f.CalibrationBy = "JK";
    // Without a group name the calibration is refused, and channel 1's C0 shows that no channel
    // was changed.
    auto refused = CalibrateSensorGroup(format, f, readings, dir.filePath("SEN"));
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(format.Channel[1]->coef[0], 1);

    f.GroupName = "Well/North";
    const auto r = CalibrateSensorGroup(format, f, readings, dir.filePath("SEN"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // Channels 1..23 minus channel 2, the spare, leave 22, each with a file of its own; channels
    // 24 and 25 keep C0 1.
    EXPECT_EQ(r.Adjusted.size(), 22u);  // channels 1..23 but the spare
    ASSERT_EQ(r.Written.size(), 22u);
    // The group name names files in the folder and nowhere else.
    EXPECT_EQ(r.Written.first(), dir.filePath("SEN/Well_NorthCh01.sen"));
    TQKSensor back;
    QString error;
    ASSERT_TRUE(back.OpenFile(r.Written.first(), &error)) << error.toStdString();
    // Every channel reads 4, so C0 = 1 + (10 − 4) = 7 in both the file and the format.
    EXPECT_DOUBLE_EQ(back.coef[0], 7);
    EXPECT_TRUE(back.SensorAdjusted);
    EXPECT_EQ(back.CalBy, "JK");
    EXPECT_EQ(format.Channel[1]->coef[0], 7);
    EXPECT_EQ(format.Channel[2]->coef[0], 1);
    EXPECT_EQ(format.Channel[24]->coef[0], 1);
    // The group name and the calibrator are stored on the format as given, slash included.
    EXPECT_EQ(format.SensorGroupName, "Well/North");
    EXPECT_EQ(format.SensorGroupCalibrationBy, "JK");
}

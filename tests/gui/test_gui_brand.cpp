// The brand rules and the command-line forms.
#include "Brand.h"
#include "CommandLine.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace tarvik::gui;

namespace {

// One row of the brand table. `name` names the test, `path` is the program path, and `args` are
// the arguments after it.
struct BrandCase {
    const char* name;
    QString path;
    QStringList args;
    TBrand brand;
    bool melvaneIcon;
};

// Named by the case, so test names stay the same from build to build.
void PrintTo(const BrandCase& c, std::ostream* os) {
    *os << c.name;
}

class Brands : public ::testing::TestWithParam<BrandCase> {};

// Each row checks both the chosen brand and the icon choice.
TEST_P(Brands, ChosenFromTheNameOrTheFirstArgument) {
    const auto& c = GetParam();
    EXPECT_EQ(SelectBrand(c.path, c.args), c.brand);
    EXPECT_EQ(UsesMelvaneIcon(c.path, c.args), c.melvaneIcon);
}

// Rows show that matching is case-sensitive (MELVANE picks Tarvik), that a switch counts only as
// the first argument, that "/melvane3" picks Melvane without its icon, and that the path
// "/opt/melvane/dornick" picks Melvane even though the program name is dornick.
INSTANTIATE_TEST_SUITE_P(
    Table, Brands,
    ::testing::Values(BrandCase{"plain", "/usr/bin/tarvik", {}, TBrand::Tarvik, false},
                      BrandCase{"melvaneName", "/usr/bin/melvane", {}, TBrand::Melvane, true},
                      BrandCase{"bothNames", "/opt/melvane/dornick", {}, TBrand::Melvane, true},
                      BrandCase{"dornickName", "/usr/bin/dornick", {"/melvane9"}, TBrand::Dornick, false},
                      BrandCase{"dornick3Switch", "/usr/bin/tarvik", {"/dornick3"}, TBrand::Dornick, false},
                      BrandCase{"upperCaseSwitch", "/usr/bin/tarvik", {"/MELVANE"}, TBrand::Tarvik, false},
                      BrandCase{"melvane2Switch", "/usr/bin/tarvik", {"/melvane2"}, TBrand::Melvane, true},
                      BrandCase{"melvane3NoIcon", "/usr/bin/tarvik", {"/melvane3"}, TBrand::Melvane, false},
                      BrandCase{"switchNotFirst", "/usr/bin/tarvik", {"a.prn", "/dornick"}, TBrand::Tarvik, false},
                      BrandCase{"upperCaseName", "/usr/bin/MELVANE", {}, TBrand::Tarvik, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The Melvane title takes only the whole number of 3.5, giving "Melvane 3". Dornick's title has no
// number. VersionText drops the fourth part of "4.1.7.1203", and only Tarvik adds "VERSION ".
TEST(BrandTexts, TitleAndVersion) {
    EXPECT_EQ(ApplicationTitle(TBrand::Tarvik), "Tarvik 4");
    EXPECT_EQ(ApplicationTitle(TBrand::Melvane, 3.5), "Melvane 3");
    EXPECT_EQ(ApplicationTitle(TBrand::Dornick, 1.0), "Dornick");
    EXPECT_EQ(VersionText(TBrand::Tarvik, "4.1.7.1203"), "VERSION 4.1.7");
    EXPECT_EQ(VersionText(TBrand::Melvane, "4.1.7.1203"), "4.1.7");
    EXPECT_EQ(InstanceName(TBrand::Dornick), "HollindeDornick");
}

// Flattens each open to "file|prefix", with "|clear" added when the chart is cleared first. For
// example, "/d/a.prn||clear" is an empty prefix with a clear.
QStringList Opens(const TCommandLine& c) {
    QStringList out;
    for (const auto& o : c.Opens) out << o.File + "|" + o.Prefix + (o.ClearChartFirst ? "|clear" : "");
    return out;
}

struct LineCase {
    const char* name;
    QStringList args;
    TCommandLine::Form form;
    QStringList opens;
};

// Named by the case, so test names stay the same from build to build.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLines : public ::testing::TestWithParam<LineCase> {};

// The form and the opens are checked together, in order.
TEST_P(CommandLines, OpenWithTheirPrefixes) {
    const auto& c = GetParam();
    const auto r = InterpretCommandLine(c.args);
    EXPECT_EQ(r.Kind, c.form);
    EXPECT_EQ(Opens(r), c.opens);
}

// With two files, only the first gets a prefix ("a-" from a.prn) and the clear, unless /melvane is
// given, in which case both do. The .cll opens as is and the clear goes to b.PRN. "/loadprojects"
// without a folder gives None.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLines,
    ::testing::Values(
        LineCase{"none", {}, TCommandLine::Form::None, {}},
        LineCase{"oneFile", {"/d/a.prn"}, TCommandLine::Form::Files, {"/d/a.prn||clear"}},
        LineCase{"twoFiles", {"/d/a.prn", "/d/b.prn"}, TCommandLine::Form::Files, {"/d/a.prn|a-|clear", "/d/b.prn|"}},
        LineCase{"notGraphableFirst", {"x.cll", "b.PRN"}, TCommandLine::Form::Files, {"x.cll|", "b.PRN|b-|clear"}},
        LineCase{
            "melvaneTwo", {"/melvane", "a.prn", "b.prn"}, TCommandLine::Form::Files, {"a.prn|a-|clear", "b.prn|b-"}},
        LineCase{"melvaneOne", {"/melvane", "a.prn"}, TCommandLine::Form::Files, {"a.prn||clear"}},
        LineCase{"loadProjects", {"/loadprojects", "/media/cd"}, TCommandLine::Form::LoadProjects, {}},
        LineCase{"loadProjectsNoFolder", {"/loadprojects"}, TCommandLine::Form::None, {}},
        LineCase{
            "image", {"x.prn", "/i", "JPG", "640", "480", "out.jpg"}, TCommandLine::Form::ImageExport, {"x.prn|"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Too few image parameters keep the program running. An unknown type or a width that is not a
// number ends it. A valid call upper-cases the type, and the projects folder gets a trailing
// slash.
TEST(CommandLine, ImageExportReports) {
    auto few = InterpretCommandLine({"x.prn", "/i", "JPG"});
    EXPECT_EQ(few.ImageError, kNotEnoughImageParameters);
    EXPECT_FALSE(few.EndProgram);  // stays running
    auto png = InterpretCommandLine({"x.prn", "/i", "png", "640", "480", "out.png"});
    EXPECT_EQ(png.ImageError, kUnrecognizedImageType);
    EXPECT_TRUE(png.EndProgram);
    auto width = InterpretCommandLine({"x.prn", "/i", "bmp", "wide", "480", "out.bmp"});
    EXPECT_TRUE(width.ImageError.contains("'wide' is not a valid integer value"));
    EXPECT_TRUE(width.EndProgram);
    auto ok = InterpretCommandLine({"x.prn", "/i", "jpg", "640", "480", "out.jpg"});
    EXPECT_TRUE(ok.ImageError.isEmpty());
    EXPECT_EQ(ok.ImageType, "JPG");
    EXPECT_EQ(ok.ImageWidth, 640);
    EXPECT_EQ(ok.Opens.first().Trace, "-2-LoadHollindeFile(x.prn,)");
    EXPECT_TRUE(InterpretCommandLine({"/loadprojects", "/cd"}).ProjectsFolder.endsWith("/cd/"));
}

TEST(SingleInstanceChannel, OpenMacrosRoundTrip) {
    const QStringList files{"/data/a b.lsf", "/data/c.prn"};
    // A path with a space must come back unchanged.
    EXPECT_EQ(FilesFromOpenMacros(OpenMacros(files)), files);
    EXPECT_EQ(OpenMacros({"/x.lsf"}), "[Open(\"/x.lsf\")]");
}

}  // namespace

namespace {

TEST(SingleInstanceChannel, ASecondStartHandsItsFilesToTheRunningCopy) {
    // Named with the process id, so runs at the same time do not share a channel.
    const QString name = QString("TarvikTest%1").arg(QCoreApplication::applicationPid());
    TSingleInstance running(name);
    ASSERT_TRUE(running.Listen());
    QStringList received;
    QObject::connect(&running, &TSingleInstance::filesReceived, [&](const QStringList& files) { received = files; });
    TSingleInstance second(name);
    ASSERT_TRUE(second.ForwardToRunningCopy({"/data/site one.lsf", "/data/b.prn"}));
    QDeadlineTimer deadline(5000);
    while (received.isEmpty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received, (QStringList{"/data/site one.lsf", "/data/b.prn"}));
    // Forwarding to a name nothing listens on returns false instead of waiting.
    EXPECT_FALSE(TSingleInstance(name + "-none").ForwardToRunningCopy({"/x.lsf"}, 200));
}

}  // namespace

/*
 * Picks the brand from the executable's path or a leading switch, and derives the names and
 * version texts from it.
 */
#include "Brand.h"

namespace tarvik::gui {

namespace {
// Only the first argument counts, compared exactly and case-sensitively, so "/Melvane", or a
// switch in second place, selects nothing.
bool FirstIs(const QStringList& args, const QStringList& switches) {
    return !args.isEmpty() && switches.contains(args.first());
}
const QStringList kMelvaneSwitches{"/melvane", "/melvane2", "/melvane3", "/melvane4"};
const QStringList kDornickSwitches{"/dornick", "/dornick2", "/dornick3", "/dornick4"};
}  // namespace

TBrand SelectBrand(const QString& executablePath, const QStringList& arguments) {
    // Melvane is tested first, so a path containing both substrings runs as Melvane.
    if (executablePath.contains("lvane") || FirstIs(arguments, kMelvaneSwitches)) return TBrand::Melvane;
    if (executablePath.contains("ornick") || FirstIs(arguments, kDornickSwitches)) return TBrand::Dornick;
    return TBrand::Tarvik;
}

bool UsesMelvaneIcon(const QString& executablePath, const QStringList& arguments) {
    return executablePath.contains("lvane") || FirstIs(arguments, {"/melvane", "/melvane2"});
}

QString BrandName(TBrand brand) {
    switch (brand) {
        case TBrand::Melvane:
            return "Melvane";
        case TBrand::Dornick:
            return "Dornick";
        case TBrand::Tarvik:
            break;
    }
    return "Tarvik";
}

QString ApplicationTitle(TBrand brand, double version) {
    QString suffix;
    // TarvikVersion 4.0 gives "Tarvik 4"; a version below 2 adds no number.
    if (version >= 4)
        suffix = " 4";
    else if (version >= 3)
        suffix = " 3";
    else if (version >= 2)
        suffix = " 2";
    return BrandName(brand) + suffix;
}

QString ShortVersion(const QString& fileVersion) {
    const int dot = fileVersion.lastIndexOf('.');
    // Without a dot the whole text is kept: "4" stays "4".
    return dot < 0 ? fileVersion : fileVersion.left(dot);
}

QString VersionText(TBrand brand, const QString& fileVersion) {
    const QString v = ShortVersion(fileVersion);
    return brand == TBrand::Tarvik ? "VERSION " + v : v;
}

QString InstanceName(TBrand brand) {
    // For Tarvik this gives "HollindeTarvik".
    return "Hollinde" + BrandName(brand);
}

}  // namespace tarvik::gui

/*
 * Reads XML unit libraries into TUnits, a heap table of 256 dimensions that each hold 256 unit
 * slots, and writes the user's own units back out. ParseXml builds a whole-document node tree.
 * Walk runs over that tree twice: once to check it and once to merge it, so a bad document changes
 * nothing. LoadUnits clears the table, loads the default library, and then merges a custom library
 * over it or creates that file. TUnitSlots allocates its unit array only when needed and copies it
 * deeply.
 */
#include "data/Units.h"

#include "platform/RealText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <utility>
#include <vector>

namespace tarvik::data {

namespace {

// A library nests four levels deep; anything far deeper is not a unit library and would only
// exhaust the stack of the recursive walk.
constexpr int kMaxDepth = 200;

// Holds only direct character data. The text of nested elements stays in their own nodes.
struct XmlNode {
    QString name;
    QString text; // direct character data, trimmed
    std::vector<XmlNode> children;
};

// Pointers on the stack stay valid because only the innermost node's children vector grows, and
// its earlier elements have already been popped.
bool ParseXml(QByteArrayView document, XmlNode& root, QString* error) {
    QXmlStreamReader reader(document.toByteArray());
    std::vector<XmlNode*> stack;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (stack.empty()) {
                // A second top-level element is raised as an error, so its end is reported with a
                // line and column.
                if (haveRoot) {
                    reader.raiseError(QStringLiteral("extra content at end of document"));
                    break;
                }
                root = XmlNode{reader.name().toString(), {}, {}};
                haveRoot = true;
                stack.push_back(&root);
            } else {
                if (int(stack.size()) >= kMaxDepth) {
                    if (error)
                        *error =
                            QStringLiteral("line %1: elements nested too deeply").arg(reader.lineNumber());
                    return false;
                }
                auto& children = stack.back()->children;
                children.push_back(XmlNode{reader.name().toString(), {}, {}});
                stack.push_back(&children.back());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.empty()) {
                stack.back()->text = stack.back()->text.trimmed();
                stack.pop_back();
            }
        } else if (token == QXmlStreamReader::Characters && !stack.empty()) {
            // Character data may come in several chunks, so it is appended here and trimmed once
            // the element closes.
            stack.back()->text += reader.text();
        }
    }
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("XML error at line %1, column %2: %3")
                         .arg(reader.lineNumber())
                         .arg(reader.columnNumber())
                         .arg(reader.errorString());
        return false;
    }
    // An empty or comment-only document reaches here without a root.
    if (!haveRoot) {
        if (error)
            *error = QStringLiteral("the document has no elements");
        return false;
    }
    return true;
}

bool HasElementChildren(const XmlNode& n) {
    return !n.children.empty();
}

// The index of a dimension or unit: the first "index" child that reads as an integer of 0 or more.
// nullopt when there is none; an index beyond the table is an error rather than a silent drop.
std::optional<int> FindIndex(const XmlNode& n, const QString& what, bool* bad, QString* error) {
    // Non-numeric or negative "index" children are skipped, so a later valid one is used. For
    // example, "abc" followed by "7" gives 7, while "300" sets *bad.
    for (const XmlNode& c : n.children) {
        if (c.name != QLatin1String("index"))
            continue;
        auto v = platform::ParseInteger(c.text);
        if (!v || *v < 0)
            continue;
        if (*v > 254) {
            *bad = true;
            if (error)
                *error = QStringLiteral("%1 index %2 is outside 0..254").arg(what).arg(*v);
            return std::nullopt;
        }
        return int(*v);
    }
    return std::nullopt;
}

// One walk both checks (apply == false, nothing changes) and merges (apply == true), so the merge
// never stops halfway through a document.
bool Walk(const XmlNode& node, TUnits& units, bool apply, QString* error) {
    if (node.name == QLatin1String("dimension") && HasElementChildren(node)) {
        bool bad = false;
        auto dimIndex = FindIndex(node, QStringLiteral("dimension"), &bad, error);
        if (bad)
            return false;
        if (dimIndex) {
            TDimension& dim = units.Dimension(*dimIndex);
            for (const XmlNode& child : node.children) {
                // Set inside the loop, so it only takes effect when the dimension has at least one
                // element child, which the outer test guarantees.
                if (apply)
                    dim.IsAssigned = true;
                if (child.name == QLatin1String("name")) {
                    if (apply)
                        dim.Name = child.text;
                } else if (child.name == QLatin1String("units")) {
                    for (const XmlNode& u : child.children) {
                        if (u.name != QLatin1String("unit") || !HasElementChildren(u))
                            continue;
                        auto unitIndex = FindIndex(u, QStringLiteral("unit"), &bad, error);
                        if (bad) {
                            if (error)
                                *error = QStringLiteral("dimension %1: %2").arg(*dimIndex).arg(*error);
                            return false;
                        }
                        if (!unitIndex)
                            continue;
                        // FindIndex caps indexes at 254, so the library never reaches unit slot
                        // 255.
                        TUnit& unit = dim.Units[size_t(*unitIndex)];
                        for (const XmlNode& f : u.children) {
                            auto fail = [&](const QString& what) {
                                if (error)
                                    *error = QStringLiteral("dimension %1, unit %2: %3 \"%4\" is not %5")
                                                 .arg(*dimIndex)
                                                 .arg(*unitIndex)
                                                 .arg(f.name, f.text, what);
                                return false;
                            };
                            if (f.name == QLatin1String("name")) {
                                if (apply) {
                                    unit.Name = f.text;
                                    unit.IsAssigned = true;
                                }
                            } else if (f.name == QLatin1String("abbreviation")) {
                                if (apply)
                                    unit.Abbreviation = f.text;
                            } else if (f.name == QLatin1String("c0") || f.name == QLatin1String("c1")) {
                                auto v = platform::ParseReal(f.text);
                                // An unreadable c0 or c1 fails the whole document. Child elements
                                // with other names are ignored.
                                if (!v)
                                    return fail(QStringLiteral("a number"));
                                if (apply)
                                    (f.name == QLatin1String("c0") ? unit.C0 : unit.C1) = *v;
                            } else if (f.name == QLatin1String("default")) {
                                if (f.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                                    if (apply)
                                        unit.Default = true;
                                } else if (f.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                                    if (apply)
                                        unit.Default = false;
                                } else {
                                    return fail(QStringLiteral("\"true\" or \"false\""));
                                }
                            }
                        }
                        // A unit with element children and a valid index becomes assigned even
                        // when it has no name.
                        if (apply)
                            unit.IsAssigned = true;
                    }
                }
            }
        }
    }
    // Recurses into every child, so dimension elements are found at any depth up to kMaxDepth.
    for (const XmlNode& child : node.children)
        if (!Walk(child, units, apply, error))
            return false;
    return true;
}

bool HoldsIndexedDimension(const XmlNode& node) {
    if (node.name == QLatin1String("dimension") && HasElementChildren(node)) {
        bool bad = false;
        // An out-of-range index also counts, so Walk reports the range error instead of the
        // document being called "not a unit library".
        if (FindIndex(node, QString(), &bad, nullptr) || bad)
            return true;
    }
    for (const XmlNode& child : node.children)
        if (HoldsIndexedDimension(child))
            return true;
    return false;
}

QString BoolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

TUnit GetBlankUnit() {
    return TUnit{};
}

// A copy of a blank (unallocated) slot set stays blank. Otherwise all 256 units are copied.
TUnitSlots::TUnitSlots(const TUnitSlots& other)
    : slots_(other.slots_ ? std::make_unique<std::array<TUnit, 256>>(*other.slots_) : nullptr) {}

TUnitSlots& TUnitSlots::operator=(const TUnitSlots& other) {
    if (this != &other)
        slots_ = other.slots_ ? std::make_unique<std::array<TUnit, 256>>(*other.slots_) : nullptr;
    return *this;
}

const std::array<TUnit, 256>& TUnitSlots::All() const {
    // Reading an unallocated slot set returns a shared blank array instead of allocating.
    static const std::array<TUnit, 256> blank{};
    return slots_ ? *slots_ : blank;
}

TUnits::TUnits() : Dimensions(std::make_unique<std::array<TDimension, 256>>()) {}

TUnits::TUnits(const TUnits& other)
    : Dimensions(std::make_unique<std::array<TDimension, 256>>(*other.Dimensions)) {}

// Copies contents into the existing array, so the pointer set up by the constructor is never null.
TUnits& TUnits::operator=(const TUnits& other) {
    if (this != &other)
        *Dimensions = *other.Dimensions;
    return *this;
}

const TUnit* TUnits::Unit(int dimension, int unit) const {
    // Slot 255 is reachable here, even though libraries only fill 0..254.
    if (dimension < 0 || dimension > 255 || unit < 0 || unit > 255)
        return nullptr;
    return &Dimension(dimension).Units[size_t(unit)];
}

void TUnits::Clear() {
    // Dimension 255 is left untouched, and so is each dimension's unit slot 255 unless it is
    // blank.
    for (int d = 0; d <= 254; ++d) {
        TDimension& dim = Dimension(d);
        dim.Name.clear();
        dim.IsAssigned = dim.Default = dim.Enabled = false;
        if (!dim.Units.IsMade())
            continue;
        // Slot 255 ("none") is not the library's to clear.
        const TUnit none = std::as_const(dim.Units)[255];
        dim.Units.Clear();
        // Slot 255 is written back only when it differs from a blank unit, so a blank one stays as
        // Units.Clear left it.
        if (none.IsAssigned || none.Default || none.Enabled || none.C0 != 0 || none.C1 != 0 ||
            !none.Name.isEmpty() || !none.Abbreviation.isEmpty())
            dim.Units[255] = none;
    }
}

bool TUnits::LoadFromXMLUsingXMLDocument(QByteArrayView document, QString* error) {
    XmlNode root;
    if (!ParseXml(document, root, error))
        return false;
    // Well-formed XML of another kind would load as nothing and turn every reading into NaN.
    if (!HoldsIndexedDimension(root)) {
        if (error)
            *error =
                QStringLiteral(
                    "not a unit library (no \"dimension\" element with an \"index\"; the root element is "
                    "\"%1\")")
                    .arg(root.name.left(40));
        return false;
    }
    // The first pass changes no field values, so a document failing at its last unit leaves the
    // table as it was.
    if (!Walk(root, *this, false, error))
        return false;
    return Walk(root, *this, true, error);
}

bool TUnits::LoadFromXMLFile(const QString& fileName, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = fileName + ": could not be opened (" + f.errorString() + ")";
        return false;
    }
    const QByteArray bytes = f.readAll();
    QString why;
    if (!LoadFromXMLUsingXMLDocument(QByteArrayView(bytes), &why)) {
        if (error)
            *error = fileName + ": " + why;
        return false;
    }
    return true;
}

QByteArray TUnits::SaveCustomUnitsToXMLUsingXMLDocument() const {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("unitsLibrary"));
    // Only assigned dimensions are written. Within them, units marked Default come from the
    // default library and are skipped, so the file holds only the user's units and "default" is
    // always false.
    for (int d = 0; d <= 254; ++d) {
        const TDimension& dim = Dimension(d);
        if (!dim.IsAssigned)
            continue;
        w.writeStartElement(QStringLiteral("dimension"));
        w.writeTextElement(QStringLiteral("index"), QString::number(d));
        w.writeTextElement(QStringLiteral("name"), dim.Name);
        w.writeTextElement(QStringLiteral("default"), BoolText(dim.Default));
        w.writeTextElement(QStringLiteral("enabled"), BoolText(dim.Enabled));
        w.writeStartElement(QStringLiteral("units"));
        for (int u = 0; u <= 254; ++u) {
            const TUnit& unit = dim.Units[size_t(u)];
            if (!unit.IsAssigned || unit.Default)
                continue;
            w.writeStartElement(QStringLiteral("unit"));
            w.writeTextElement(QStringLiteral("index"), QString::number(u));
            w.writeTextElement(QStringLiteral("name"), unit.Name);
            w.writeTextElement(QStringLiteral("abbreviation"), unit.Abbreviation);
            w.writeTextElement(QStringLiteral("c0"), platform::FormatReal(unit.C0));
            w.writeTextElement(QStringLiteral("c1"), platform::FormatReal(unit.C1));
            w.writeTextElement(QStringLiteral("default"), BoolText(false));
            w.writeTextElement(QStringLiteral("enabled"), BoolText(unit.Enabled));
            w.writeEndElement();
        }
        w.writeEndElement(); // units
        w.writeEndElement(); // dimension
    }
    w.writeEndElement();
    w.writeEndDocument();
    // CR LF is first collapsed to LF so the second replace does not turn it into CR CR LF.
    out.replace("\r\n", "\n");
    out.replace("\n", "\r\n");
    return out;
}

bool TUnits::SaveCustomUnitsToXMLFile(const QString& fileName, QString* error) const {
    QSaveFile f(fileName);
    const QByteArray bytes = SaveCustomUnitsToXMLUsingXMLDocument();
    // QSaveFile replaces the file only on commit, so a failed write leaves the old file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = fileName + ": could not be written (" + f.errorString() + ")";
        return false;
    }
    return true;
}

double TUnits::Convert(const TUnit& FromUnit, const TUnit& ToUnit, double Value) {
    return ((Value - FromUnit.C0) / FromUnit.C1) * ToUnit.C1 + ToUnit.C0;
}

std::optional<int> TUnits::FindDimension(const QString& name) const {
    for (int d = 0; d <= 254; ++d) {
        const TDimension& dim = Dimension(d);
        // The query is trimmed, while stored names were trimmed by ParseXml. The match ignores
        // case, and the lowest matching index wins.
        if (dim.IsAssigned && dim.Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return d;
    }
    return std::nullopt;
}

bool LoadUnits(TUnits& units, const QString& defaultLibraryFile, const QString& customLibraryFile,
               const QString& configuredCustomLibraryFile, bool runningAsDornick, const MessageSink& sink,
               QString* shownCustomFile) {
    // Cleared once, so the custom library is merged over the default one and overrides the entries
    // it names.
    units.Clear();
    if (shownCustomFile)
        shownCustomFile->clear();
    if (!QFileInfo::exists(defaultLibraryFile)) {
        Report(sink, MessageKind::Error, QStringLiteral("Tarvik's default unit library could not be found"));
        return false;
    }
    QString error;
    if (!units.LoadFromXMLFile(defaultLibraryFile, &error)) {
        Report(sink, MessageKind::Error, error);
        return false;
    }
    // An empty custom name means the default library alone, and that counts as success.
    if (customLibraryFile.isEmpty())
        return true;
    if (QFileInfo::exists(customLibraryFile)) {
        if (!units.LoadFromXMLFile(customLibraryFile, &error)) {
            Report(sink, MessageKind::Error, error);
            return false;
        }
        // *shownCustomFile is set only when a custom library was actually loaded.
        if (shownCustomFile)
            *shownCustomFile = customLibraryFile;
        return true;
    }
    // A missing custom library is created from the current table only when it is the configured
    // one, compared after cleanPath, and runningAsDornick is false.
    if (!runningAsDornick &&
        QDir::cleanPath(customLibraryFile) == QDir::cleanPath(configuredCustomLibraryFile)) {
        if (!units.SaveCustomUnitsToXMLFile(customLibraryFile, &error)) {
            Report(sink, MessageKind::Error, error);
            return false;
        }
    }
    return true;
}

} // namespace tarvik::data

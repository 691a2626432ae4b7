#include "ValueAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMovie>
#include <QPicture>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QTextDocument>

#include <algorithm>

namespace tarvik::gui {

namespace {

constexpr const char* kGaugeValueProperty = "tarvikGaugeValueLabel";

QString PlainText(const QLabel* label) {
    const QString text = label->text();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument doc;
        doc.setHtml(text);
        return doc.toPlainText();
    }
    return text;
}

// Read-only text: the value, for bridges that read a label's text rather than its value.
class TValueText : public QAccessibleTextInterface {
public:
    virtual QString ValueText() const = 0;

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString t = ValueText();
        start = std::clamp(start, 0, int(t.size()));
        end = std::clamp(end < 0 ? int(t.size()) : end, start, int(t.size()));
        return t.mid(start, end - start);
    }
    int characterCount() const override { return int(ValueText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }
};

bool ShowsValue(const QLabel* label);

// Every label, decided when asked: Qt makes a label's interface once, as soon as the label exists, before
// it has a page or a caption, so an interface chosen then would miss them. A label that shows a value reads
// as above; any other reads as Qt's own would (its text, a picture as a graphic, the field it labels).
class TValueLabelAccessible final : public QAccessibleWidget, public TValueText, public QAccessibleImageInterface {
public:
    explicit TValueLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString ValueText() const override { return PlainText(Label()).replace("&&", "&"); }

    QAccessible::Role role() const override {
        if (!Label()->pixmap().isNull() || !Label()->picture().isNull())
            return QAccessible::Graphic;
        if (Label()->movie())
            return QAccessible::Animation;
        return QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: {
                if (!Label()->accessibleName().isEmpty())
                    return Label()->accessibleName();
                if (const QLabel* caption = CaptionOf(Label()))
                    return CaptionName(caption->text());
                return CaptionText(PlainText(Label()));
            }
            case QAccessible::Value:
                return ShowsValue(Label()) ? ValueText() : QString();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto rels = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled)
            if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(Label()->buddy()))
                rels.append({buddy, QAccessible::Labelled});
        return rels;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface && ShowsValue(Label()))
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::ImageInterface && role() == QAccessible::Graphic)
            return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString imageDescription() const override { return Label()->toolTip(); }
    QSize imageSize() const override {
        const QPixmap p = Label()->pixmap();
        return p.isNull() ? QSize() : p.deviceIndependentSize().toSize();
    }
    QPoint imagePosition() const override {
        const QRect r = rect();
        const QSize size = imageSize();
        return size.isValid() ? r.topLeft() + QPoint((r.width() - size.width()) / 2, (r.height() - size.height()) / 2)
                              : r.topLeft();
    }

private:
    QLabel* Label() const { return static_cast<QLabel*>(widget()); }
    // A label's own text as its name: the mnemonic marker goes, the rest stays as written.
    static QString CaptionText(const QString& text) {
        QString name;
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == '&' && i + 1 < text.size())
                ++i;
            name += text[i];
        }
        return name;
    }
};

class TGaugeAccessible final : public QAccessibleWidget {
public:
    explicit TGaugeAccessible(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text t) const override {
        const auto* value = qobject_cast<QLabel*>(widget()->property(kGaugeValueProperty).value<QObject*>());
        if (t == QAccessible::Value && value)
            return PlainText(value).replace("&&", "&");
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && value)
            if (const QLabel* caption = CaptionOf(value))
                return CaptionName(caption->text());
        return QAccessibleWidget::text(t);
    }
};

// A label shows a value when a caption names it, or when the page named it apart from what it shows.
bool ShowsValue(const QLabel* label) {
    if (CaptionOf(label))
        return true;
    return !label->accessibleName().isEmpty() && label->accessibleName() != label->text() && !label->buddy();
}

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLabel")) {
        if (auto* label = qobject_cast<QLabel*>(object))
            return new TValueLabelAccessible(label);
    } else if (className == QLatin1String("QProgressBar")) {
        auto* bar = qobject_cast<QProgressBar*>(object);
        if (bar && bar->property(kGaugeValueProperty).value<QObject*>())
            return new TGaugeAccessible(bar);
    }
    return nullptr;
}

} // namespace

void InstallValueAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

QLabel* CaptionOf(const QWidget* value) {
    // A form's caption is the value's sibling; a value set in a cell of its own (a value above its gauge)
    // has it one level up.
    const QWidget* scope = value->parentWidget();
    for (int level = 0; scope && level < 2; ++level, scope = scope->parentWidget()) {
        for (QLabel* l : scope->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l != value && l->buddy() == value)
                return l;
    }
    return nullptr;
}

void SetGaugeValueLabel(QProgressBar* gauge, QLabel* value) {
    gauge->setProperty(kGaugeValueProperty, QVariant::fromValue<QObject*>(value));
}

QString CaptionName(const QString& caption) {
    QString name;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            name += caption[++i];
            continue;
        }
        name += caption[i];
    }
    name = name.trimmed();
    while (name.endsWith(':'))
        name.chop(1);
    return name.trimmed();
}

} // namespace tarvik::gui

// Putting the active language's texts on the owner form and its components.
#include "l10n/CommaText.h"
#include "l10n/LangStore.h"

#include <QMetaProperty>
#include <QMetaType>
#include <QVariant>

#include <optional>

namespace pgm::l10n {

namespace {

// A component by name, as the form's components are found: letters without
// regard to case. An empty name names nothing (findChild would take any).
QObject* FindComponent(QObject* form, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QList<QObject*> children = form->findChildren<QObject*>();
    for (QObject* child : children)
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

std::optional<QMetaProperty> FindProperty(const QObject* object, const QString& name)
{
    // A NUL would end the name early for the meta-object's lookup.
    if (name.isEmpty() || name.contains(QChar(0)))
        return std::nullopt;
    const QMetaObject* meta = object->metaObject();
    const QByteArray exact = name.toUtf8();
    const int index = meta->indexOfProperty(exact.constData());
    if (index >= 0)
        return meta->property(index);
    for (int i = 0; i < meta->propertyCount(); ++i)
        if (QString::fromLatin1(meta->property(i).name()).compare(name, Qt::CaseInsensitive) == 0)
            return meta->property(i);
    return std::nullopt;
}

// The object and writable property a path like "Font.Name" ends at; the
// steps before the last go through properties that hold objects.
std::optional<std::pair<QObject*, QMetaProperty>> ResolvePath(QObject* object, const QString& path)
{
    const QStringList steps = path.split(u'.');
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const std::optional<QMetaProperty> property = FindProperty(object, steps[i]);
        if (!property)
            return std::nullopt;
        if (i + 1 == steps.size()) {
            if (!property->isWritable())
                return std::nullopt;
            return std::make_pair(object, *property);
        }
        object = property->read(object).value<QObject*>();
        if (!object)
            return std::nullopt;
    }
    return std::nullopt;
}

// Writes a value as text; a string list takes it as comma text. A plain
// value is written only when it differs, so no change handler runs for
// nothing.
void WriteValue(QObject* object, const QMetaProperty& property, const QString& value)
{
    if (property.metaType().id() == QMetaType::QStringList) {
        property.write(object, ParseCommaText(value));
        return;
    }
    if (property.read(object).toString() != value)
        property.write(object, value);
}

} // namespace

QString TLangStore::ValueOfLine(const QString& line) const
{
    QString value = FieldOfLine(line, langDelim_, activeLanguage_);
    if (value.isEmpty() && TranslateType == TTranslateType::ttGetDefault)
        value = FieldOfLine(line, langDelim_, 1);
    return value;
}

void TLangStore::ApplyTranslation()
{
    // Without a form there is nothing to put the texts on, and no line can
    // be judged missing.
    if (ownerForm_) {
        ApplyToForm();
        ApplyImpliedProperty(TStringsType::stCaptions, "Caption");
        ApplyImpliedProperty(TStringsType::stHints, "Hint");
        ApplyImpliedProperty(TStringsType::stDisplayLabels, "DisplayLabel");
        ApplyImpliedProperty(TStringsType::stFonts, "FontName");
        ApplyPropertyPaths(TStringsType::stMultiLines);
        ApplyPropertyPaths(TStringsType::stOtherStrings);
    }
    if (OnChangeLanguage)
        OnChangeLanguage();
}

void TLangStore::ApplyToForm()
{
    if (DoNotTranslate.contains(ownerClassName_, Qt::CaseInsensitive))
        return;
    struct Own
    {
        TStringsType type;
        const char* property;
        const char* exclusion;
    };
    static constexpr Own kOwn[] = {
        {TStringsType::stCaptions, "Caption", ".Caption"},
        {TStringsType::stHints, "Hint", ".Hint"},
        {TStringsType::stFonts, "FontName", ".Font"},
    };
    for (const Own& own : kOwn) {
        if (!ownerForm_)
            return;
        const QStringList& lines = sections_[own.type];
        // The form's own line is the first one when there is one.
        if (lines.isEmpty() || FieldOfLine(lines.first(), langDelim_, 0) != ownerClassName_)
            continue;
        if (SmartExcludeProps.contains(ownerClassName_ + QLatin1StringView(own.exclusion),
                                       Qt::CaseInsensitive))
            continue;
        const QString value = ValueOfLine(lines.first());
        if (value.isEmpty())
            continue;
        const std::optional<QMetaProperty> property =
            FindProperty(ownerForm_, QLatin1StringView(own.property));
        if (property && property->isWritable())
            WriteValue(ownerForm_, *property, value);
    }
}

void TLangStore::ApplyImpliedProperty(TStringsType type, const char* propertyName)
{
    // Worked on a copy: a property's change handler may reach the store.
    const QStringList lines = sections_[type];
    QStringList kept;
    for (const QString& line : lines) {
        const QString name = FieldOfLine(line, langDelim_, 0);
        // A change handler may have closed the form: what is left is kept.
        if (!ownerForm_ || name.compare(ownerClassName_, Qt::CaseInsensitive) == 0 ||
            DoNotTranslate.contains(name, Qt::CaseInsensitive)) {
            kept.append(line);
            continue;
        }
        QObject* component = FindComponent(ownerForm_, name);
        const std::optional<QMetaProperty> property =
            component ? FindProperty(component, QLatin1StringView(propertyName)) : std::nullopt;
        if (!property || !property->isWritable())
            continue;
        kept.append(line);
        const QString value = ValueOfLine(line);
        if (!value.isEmpty())
            WriteValue(component, *property, value);
    }
    sections_[type] = kept;
}

void TLangStore::ApplyPropertyPaths(TStringsType type)
{
    const QStringList lines = sections_[type];
    QStringList kept;
    for (const QString& line : lines) {
        const QString key = FieldOfLine(line, langDelim_, 0);
        const qsizetype dot = key.indexOf(u'.');
        const QString name = dot < 0 ? key : key.left(dot);
        if (!ownerForm_ || DoNotTranslate.contains(name, Qt::CaseInsensitive)) {
            kept.append(line);
            continue;
        }
        if (dot < 0)
            continue;
        QObject* component = name.compare(ownerClassName_, Qt::CaseInsensitive) == 0
                                 ? ownerForm_.data()
                                 : FindComponent(ownerForm_, name);
        const auto target = component ? ResolvePath(component, key.mid(dot + 1)) : std::nullopt;
        if (!target)
            continue;
        kept.append(line);
        const QString value = ValueOfLine(line);
        if (!value.isEmpty())
            WriteValue(target->first, target->second, value);
    }
    sections_[type] = kept;
}

} // namespace pgm::l10n

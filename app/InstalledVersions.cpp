#include "InstalledVersions.h"

#include "app/IniFile.h"
#include "platform/Error.h"
#include "platform/UserPrompt.h"

#include <QRegularExpression>

namespace vyo {

namespace {

const QString InstalledSection = QStringLiteral("Installed");

QString DateKey(Component component)
{
    return ComponentName(component) + QStringLiteral(" Date");
}

} // namespace

const QString &InstalledVersions::of(Component component) const
{
    switch (component) {
    case Component::Rex:
        return rex;
    case Component::Edu:
        return edu;
    case Component::Dxvk:
        break;
    }
    return dxvk;
}

QString ComponentName(Component component)
{
    switch (component) {
    case Component::Rex:
        return QStringLiteral("REX");
    case Component::Edu:
        return QStringLiteral("EDU");
    case Component::Dxvk:
        break;
    }
    return QStringLiteral("DXVK");
}

InstalledVersions LoadInstalledVersions(const QString &configFile)
{
    const IniFile ini = IniFile::Load(configFile);
    const auto read = [&ini](Component component) {
        return ini.readString(InstalledSection, ComponentName(component));
    };
    return {read(Component::Rex), read(Component::Edu), read(Component::Dxvk)};
}

QString RecordedVersion(const QString &version)
{
    QString recorded = version;
    for (QChar &c : recorded) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return recorded;
}

void RecordInstalled(const QString &configFile, Component component, const QString &version, const QDate &date)
{
    IniFile ini = IniFile::Load(configFile);
    ini.writeString(InstalledSection, ComponentName(component), RecordedVersion(version));
    ini.writeString(InstalledSection, DateKey(component), date.toString(Qt::ISODate));
    ini.save(configFile);
}

namespace {

// How the player reads what was installed: "EDU 1.1", "VYO EDU 1.1", "EDU".
QString InstalledSubject(Component component, const QString &version)
{
    const QString name = ComponentName(component);
    const QString trimmed = version.trimmed();
    if (trimmed.isEmpty())
        return name;
    // "VYO EDU 1.1" is said as it is; "1.1" and "v1.1" get the component's name.
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(name), QRegularExpression::CaseInsensitiveOption);
    const bool named = word.match(trimmed).hasMatch();
    return named ? trimmed : name + u' ' + trimmed;
}

} // namespace

QString NowInstalledMessage(Component component, const QString &version)
{
    return InstalledSubject(component, version) + QStringLiteral(" is now installed.");
}

bool RecordAfterInstall(const QString &configFile, Component component, const QString &version)
{
    try {
        RecordInstalled(configFile, component, version);
        return true;
    } catch (const Error &error) {
        Prompt().showError(QStringLiteral("%1 was installed, but the settings could not be saved: %2")
                               .arg(InstalledSubject(component, version), error.message()));
        return false;
    }
}

} // namespace vyo

/*
 * Maps each component to its recorded version and its name, and builds the texts and the record
 * that follow an install. InstalledSubject words the component and version once, for both the
 * success message and the error box.
 */
#include "InstalledVersions.h"

#include "app/Settings.h"
#include "platform/Error.h"
#include "platform/UserPrompt.h"

#include <QRegularExpression>

namespace vyo {

// The returned reference points into this struct and lives no longer than it does.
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

QString RecordedVersion(const QString &version)
{
    QString recorded = version;
    for (QChar &c : recorded) {
        // Tab, CR and LF are control characters; the Unicode line and paragraph separators have
        // categories of their own, so they are tested by name.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return recorded;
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
    // Whole words only: "EDU1.1" has no word end after EDU and becomes "EDU EDU1.1".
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
    // A failed write must not look like a failed install, so the Error stops here and becomes a
    // box and a false result.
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

#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

class QFile;

namespace vyo {

// The one error type of the launcher. Its message is the text the player
// sees in a message box, so it must be written for the player.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// "Unable to read "<path>": <reason>", for `file` (its name set) that could
// not be opened or read: its native path and its error text.
Error UnreadableFile(const QFile &file);

} // namespace vyo

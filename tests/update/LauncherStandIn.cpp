// A stand-in launcher for the tests of the launcher's own update on
// Windows, where a script cannot stand for veyra-launcher.exe. What it does
// is written at the end of its own file (tests append it to a copy):
//   "\n#STANDIN <behaviour> <arguments file>\n"
// First it writes its process id to "<arguments file>.pid". Then behaviour
// 0: writes its arguments (one per line) to the arguments file, creates the
// started mark named by VYO_UPDATE_STARTED_MARK, and ends; 1: ends at once
// with exit code 3; 2: runs on without reporting.
#include "update/LauncherSwap.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QFile self(QCoreApplication::applicationFilePath());
    if (!self.open(QIODevice::ReadOnly))
        return 10;
    const QByteArray content = self.readAll();
    const qsizetype at = content.lastIndexOf("\n#STANDIN ");
    if (at < 0)
        return 11;
    const QList<QByteArray> fields = content.mid(at + 10).trimmed().split(' ');
    if (fields.size() < 2)
        return 12;
    const int behaviour = fields[0].toInt();
    const QString argumentsFile = QString::fromUtf8(content.mid(at + 10).trimmed().mid(fields[0].size() + 1));
    QFile pid(argumentsFile + QStringLiteral(".pid"));
    if (!pid.open(QIODevice::WriteOnly) || pid.write(QByteArray::number(QCoreApplication::applicationPid())) < 0)
        return 13;
    pid.close();
    if (behaviour == 1)
        return 3;
    if (behaviour == 2) {
        for (;;)
            QThread::sleep(60);
    }
    QFile arguments(argumentsFile);
    if (!arguments.open(QIODevice::WriteOnly))
        return 14;
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        arguments.write(argument.toUtf8() + '\n');
    arguments.close();
    QFile mark(qEnvironmentVariable(vyo::StartedMarkVariable));
    return mark.open(QIODevice::WriteOnly) ? 0 : 15;
}

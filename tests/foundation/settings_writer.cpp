// A program of its own that writes its keys through the settings store in a loop, for the test of several
// programs writing one settings file at once: waits until the start file exists, then writes
// rounds times, each round one of seven keys of its own section and its round in a shared section.
// With "start" as the fifth argument it starts as a program does instead: the pending update merged at the
// first open, then the defaults of forty settings written back in one batch.

#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_update.h"

#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    COM_Logging = false;
    IniFileName = QString::fromLocal8Bit(argv[1]);
    const QString tag = QString::fromLocal8Bit(argv[2]);
    const int rounds = QString::fromLocal8Bit(argv[3]).toInt();
    const QString go = QString::fromLocal8Bit(argv[4]);
    for (int i = 0; i < 20000 && !QFileInfo::exists(go); ++i)
        QThread::usleep(500);
    SettingsStoreInit();
    if (argc > 5 && qstrcmp(argv[5], "start") == 0) {
        Configpath = QFileInfo(IniFileName).absolutePath();
        InstallIniUpdateMerge(true);
        IniBeginBatch();
        for (int i = 0; i < 40; ++i)
            IniReadInteger(QStringLiteral("Programm"), QStringLiteral("Start%1").arg(i), i);
        IniReadInteger(QStringLiteral("Programm"), QStringLiteral("Hintdauer"), 2500);
        IniClose();
        IniEndBatch();
        std::printf("done\n");
        return 0;
    }
    for (int i = 0; i < rounds; ++i) {
        IniWriteString(QStringLiteral("Writer_") + tag, QStringLiteral("Key%1").arg(i % 7),
                       tag + QLatin1Char('-') + QString::number(i));
        IniWriteInteger(QStringLiteral("Gemeinsam"), tag + QStringLiteral(".Runde"), i);
    }
    IniClose();
    std::printf("done\n");
    return 0;
}

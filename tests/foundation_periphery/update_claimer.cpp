// A program of its own that applies a pending update file, for the test of several programs finding the
// same update at once: waits until the start file exists, merges, prints "applied" or "none".

#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_update.h"

#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    COM_Logging = false;
    Configpath = QString::fromLocal8Bit(argv[1]);
    IniFileName = Configpath + QStringLiteral("/QUENDRIX.INI");
    const QString go = QString::fromLocal8Bit(argv[2]);
    for (int i = 0; i < 20000 && !QFileInfo::exists(go); ++i)
        QThread::usleep(500);
    ApplyIniUpdate();
    std::printf("%s\n", ProgramIni ? "applied" : "none");
    return 0;
}

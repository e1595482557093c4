/*
 * Runs the start-up that every program performs before its first window, and keeps the results in
 * globals that the rest of the program reads. XRInitStartup copies the spec and derives AppName.
 * It then takes a per-user lock file, so a second start without parameters ends. After that it
 * sets the German locale, derives AppPath, XRSOFTPath and Configpath, and loads the settings copy.
 * Finally, with a settings batch open, it runs InitPaths, which reads every path and program
 * setting and publishes them as variables. XRInitShutdown drops the copy and then the lock.
 * WaitMicroseconds and DelayMs wait and, when an application object exists, keep processing events
 * while they do.
 */
#include "xrinit.h"

#include "buildinfo.h"
#include "errguard.h"
#include "messagebox.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <memory>
#include <unistd.h>

qint64 TicksPerMs = 0;
double TicksPerUs = 0;
bool ProgramClosing = false;
// Set at each start-up from IsIdeRunning, so it is true only when a tracer was attached at that
// moment.
bool DevelopmentMode = false;
// The executable's base name after MakeSafeName. It also names the lock file, forms part of
// CommonAppPath's default and stands in for a blank product name.
QString AppName;
QString AppPath;
// AppPath with its last folder level removed, e.g. /opt/x/app gives /opt/x. When fewer than two
// characters would remain, as for /app, it is AppPath itself.
QString XRSOFTPath;
// AppPath plus /Config. It holds the settings file that IniFileName names.
QString Configpath;

// Filled by InitPaths from the PATH section; each default lies under AppPath unless InitPaths
// gives another base.
QString Datapath;
QString Exportpath;
QString CommonfilePath;
QString CommonAppPath;
QString Reportspath;
QString Scriptspath;
QString Temppath;
QString Defaultspath;
QString Resourcepath;
QString Ramdiskpath;
QString Archivpath;

bool DebugModus = false;
bool DebugSQL = false;
bool COM_Logging = true;
// Replaced from PROGRAMM/Hintdauer in InitPaths; the same number is the default there.
int Hintdauer = 5000;
// The product name, then " (build ", the file version and the spec's ClosingText; built in
// InitPaths and published as PROGRAMM.Produkinfo.
QString Produkinfo;
// Filled only when UseExterneProgramme is set; otherwise it keeps what it held before.
QStringList ExternalPrograms;

// Reset to false and empty by every readProgrammFirst.
bool KeyboardEnabled = false;
QString MainKeyboardLayout;
QString AltKeyboardLayout;

namespace {

// Copy of spec.Arguments, handed out by reference through ProgramArguments.
QStringList g_arguments;
std::unique_ptr<QLockFile> g_instanceLock; // in place of the named mutex: released when the process dies
// Kept for the later steps: readProgrammFirst reads its screen size, and InitPaths its
// ClosingText.
TStartupSpec g_spec;

// A failed check: question icon, OK, and the program ends.
bool fail(const QString &text)
{
    // Shown before the return, so every early exit of XRInitStartup that uses it tells the
    // operator why; the false goes straight back as the start-up result.
    ShowMessageBox(text, TMsgIcon::Question);
    return false;
}

// Picks the lock folder. The spec's LockFolder comes first, then the per-user runtime location,
// then a temp folder named with the user id, e.g. /tmp/zarv-1000 for uid 1000, so two users get
// different locks.
QString runtimeFolder(const TStartupSpec &spec)
{
    if (!spec.LockFolder.isEmpty())
        return spec.LockFolder;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/zarv-") + QString::number(getuid());
    return dir;
}

// Shorthand for the writable standard location; the result is empty where the platform names none.
QString loc(QStandardPaths::StandardLocation l)
{
    return QStandardPaths::writableLocation(l);
}

// The nearest folder this platform names for each Windows system folder; empty where there is none.
QList<QPair<QString, QString>> systemFolders()
{
    // Read once because StartupFolder uses it both for the emptiness test and to build the path.
    const QString config = loc(QStandardPaths::GenericConfigLocation);
    // Each pair becomes a SystemPath.<name> variable in InitPaths, the empty folders included.
    return {
        {QStringLiteral("CommonFiles"), QStringLiteral("/usr/share")},
        {QStringLiteral("Current"), QDir::currentPath()},
        {QStringLiteral("ProgramFiles"), QStringLiteral("/opt")},
        {QStringLiteral("Windows"), QString()},
        {QStringLiteral("WindowsSystem"), QString()},
        {QStringLiteral("WindowsTemp"), QDir::tempPath()},
        {QStringLiteral("DesktopFolder"), loc(QStandardPaths::DesktopLocation)},
        {QStringLiteral("ProgramsFolder"), loc(QStandardPaths::ApplicationsLocation)},
        {QStringLiteral("PersonalFolder"), loc(QStandardPaths::DocumentsLocation)},
        {QStringLiteral("FavoritesFolder"), QString()},
        {QStringLiteral("StartupFolder"),
         config.isEmpty() ? QString() : config + QStringLiteral("/autostart")},
        {QStringLiteral("RecentFolder"), QString()},
        {QStringLiteral("SendToFolder"), QString()},
        {QStringLiteral("StartmenuFolder"), loc(QStandardPaths::ApplicationsLocation)},
        {QStringLiteral("DesktopDirectoryFolder"), loc(QStandardPaths::DesktopLocation)},
        {QStringLiteral("NethoodFolder"), QString()},
        {QStringLiteral("FontsFolder"), loc(QStandardPaths::FontsLocation)},
        {QStringLiteral("CommonStartmenuFolder"), QStringLiteral("/usr/share/applications")},
        {QStringLiteral("CommonProgramsFolder"), QStringLiteral("/usr/share/applications")},
        {QStringLiteral("CommonStartupFolder"), QStringLiteral("/etc/xdg/autostart")},
        {QStringLiteral("CommonDesktopdirectoryFolder"), QString()},
        {QStringLiteral("CommonAppdataFolder"), QStringLiteral("/var/lib")},
        {QStringLiteral("AppdataFolder"), loc(QStandardPaths::GenericDataLocation)},
        {QStringLiteral("PrinthoodFolder"), QString()},
        {QStringLiteral("CommonFavoritesFolder"), QString()},
        {QStringLiteral("TemplatesFolder"), QString()},
        {QStringLiteral("InternetCacheFolder"), loc(QStandardPaths::GenericCacheLocation)},
        {QStringLiteral("CookiesFolder"), QString()},
        {QStringLiteral("HistoryFolder"), QString()},
        {QStringLiteral("ProfileFolder"), QDir::homePath()},
    };
}

// Creates a folder with all missing levels unless it is a network path; a failure is not reported.
void createFolderByRule(const QString &path)
{
    // Besides a network path, a bare name with no '/' is also skipped: "Data" is left alone, while
    // "/opt/app/Data" is created level by level.
    if (!path.contains(QStringLiteral("//")) && path.contains(QLatin1Char('/')))
        QDir().mkpath(path);
}

// Turns a one-byte code page 1252 code from the settings into a character. Zero and anything above
// 255 give the fallback, e.g. 44 gives ',' and 300 gives the fallback.
QChar charFromCode(int code, QChar fallback)
{
    if (code < 1 || code > 255)
        return fallback;
    return FromCp1252(QByteArray(1, char(code))).at(0);
}

// Reads the PROGRAMM settings into globals. Each read writes the default back when the stored text
// matches it, so a missing key is added to the file. Called inside InitPaths, within the start-up
// batch.
void readProgrammFirst()
{
    DebugModus = IniReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("DebugModus"), false);
    DebugSQL = IniReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("DebugSQL"), false);
    COM_Logging = IniReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("COM_Logging"), true);
    Default_NKStellen = IniReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Default_NKStellen"), 4);
    IniReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("Fullscreen"), true);
    IniReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Screen_Height_Max"), g_spec.ScreenHeight);
    IniReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Screen_Width_Max"), g_spec.ScreenWidth);
    // The default is the code of the current decimal separator, so a missing key keeps the ','
    // that XRInitStartup set just before.
    const int decimalCode = IniReadInteger(
        QStringLiteral("PROGRAMM"), QStringLiteral("CSV_Kommazeichen_Wert"), Cp1252Code(DecimalSeparator()));
    SetDecimalSeparator(charFromCode(decimalCode, DecimalSeparator()));
    // The German list separator; the separators must differ or no list of numbers could be split.
    const int listCode =
        IniReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("CSV_Trennzeichen_Wert"), 59);
    QChar list = charFromCode(listCode, QLatin1Char(';'));
    // If the two separators clash, the list separator switches. Example: a stored decimal code of
    // 59 makes ';' the decimal separator, so the list separator becomes ','.
    if (list == DecimalSeparator())
        list = DecimalSeparator() == QLatin1Char(';') ? QLatin1Char(',') : QLatin1Char(';');
    SetListSeparator(list);
    // The stored extension carries no dot; "txt" gives ".txt".
    CsvFileExtension =
        QLatin1Char('.') + IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("CSV_Dateierweiterung"),
                                         QStringLiteral("csv"));
    MyDatetimeFormat = IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("MyDatetimeFormat"),
                                     QStringLiteral("DD.MM.YYYY hh:mm:ss"));
    IniReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("Testmodus"), false);
    const bool useExternal =
        IniReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("UseExterneProgramme"), false);

    // When the section is absent under its upper-case name, the default keys are read first so
    // that they get written into it. IniOpen then runs the update merge and makes sure the copy is
    // open before the whole section is taken as the list.
    if (useExternal) {
        ExternalPrograms.clear();
        if (ProgramIni && !ProgramIni->sectionExists(QStringLiteral("EXTERNEPROGRAMME"))) {
            const QString section = QStringLiteral("ExterneProgramme");
            IniReadExpanded(section, QStringLiteral("MS-Word"),
                            QStringLiteral("C:/Programme/Microsoft Office/Office/WINWORD.exe"));
            IniReadExpanded(section, QStringLiteral("MS-Word_PATH"),
                            QStringLiteral("C:/Programme/Microsoft Office/Office"));
            for (int pass = 0; pass < 2; ++pass) {
                IniReadExpanded(section, QStringLiteral("MS-EXCEL"),
                                QStringLiteral("C:/Programme/Microsoft Office/Office/EXCEL.exe"));
                IniReadExpanded(section, QStringLiteral("MS-EXCEL_PATH"),
                                QStringLiteral("C:/Programme/Microsoft Office/Office"));
            }
        }
        IniOpen();
        if (ProgramIni)
            ExternalPrograms = ProgramIni->sectionValues(QStringLiteral("EXTERNEPROGRAMME"));
    }
    KeyboardEnabled = false;
    MainKeyboardLayout.clear();
    AltKeyboardLayout.clear();
}

// Pairs a String_Constants key with the word that key overrides; the word's current text serves as
// the default.
struct WordKey
{
    const char *Key;
    QString *Word;
};

} // namespace

const QStringList &ProgramArguments()
{
    return g_arguments;
}
// Compiled-in name; InitPaths uses AppName instead when this is blank after trimming.
QString ProductName()
{
    return QStringLiteral(ZARV_PRODUCT_NAME);
}
QString FileVersion()
{
    return QStringLiteral(ZARV_FILE_VERSION);
}

bool IsIdeRunning()
{
    // The nearest thing to a running development environment here: a debugger attached to the process.
    QFile status(QStringLiteral("/proc/self/status"));
    // Without a readable status file, no debugger is assumed.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The TracerPid: line holds the id of the tracing process, 0 when there is none. The value
    // starts after the 10 characters of the label, so "TracerPid:\t1234" gives true.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    return false;
}

// Reads PATH/<key> with its $ macros expanded, without having the read create the folder. It then
// applies createFolderByRule, so network paths and bare names are not created.
void ReadPathSetting(QString &target, const QString &key, const QString &def)
{
    target = IniReadPath(QStringLiteral("PATH"), key, def, 0, false);
    createFolderByRule(target);
}

// The paths are read first and in this order. CommonAppPath's default builds on the CommonfilePath
// just read. Every read also registers a PATH.<key> variable, so a later value may use an earlier
// one as a $ token, e.g. $Datapath.
void InitPaths()
{
    ReadPathSetting(Datapath, QStringLiteral("Datapath"), AppPath + QStringLiteral("/Data"));
    ReadPathSetting(Exportpath, QStringLiteral("Exportpath"), AppPath + QStringLiteral("/Export"));
    ReadPathSetting(CommonfilePath, QStringLiteral("CommonfilePath"),
                    XRSOFTPath + QStringLiteral("/Gemeinsame Dateien"));
    ReadPathSetting(CommonAppPath, QStringLiteral("CommonAppPath"),
                    CommonfilePath + QLatin1Char('/') + AppName);
    ReadPathSetting(Reportspath, QStringLiteral("Reportspath"), AppPath + QStringLiteral("/Reports"));
    ReadPathSetting(Scriptspath, QStringLiteral("Scriptspath"), AppPath + QStringLiteral("/Scripts"));
    ReadPathSetting(Temppath, QStringLiteral("Temppath"), AppPath + QStringLiteral("/Temp"));
    ReadPathSetting(Defaultspath, QStringLiteral("Defaultspath"), AppPath + QStringLiteral("/Defaults"));
    ReadPathSetting(Resourcepath, QStringLiteral("Resourcepath"), AppPath + QStringLiteral("/Resource"));
    ReadPathSetting(Ramdiskpath, QStringLiteral("Ramdiskpath"), AppPath + QStringLiteral("/Data"));
    ReadPathSetting(Archivpath, QStringLiteral("Archivpath"), AppPath + QStringLiteral("/Archiv"));

    // A throw from the program settings is noted and shown; the rest still runs, so the product
    // info and the variables are set anyway.
    try {
        readProgrammFirst();
    } catch (...) {
        NoteSwallowedError("PathInit");
        ShowMessageBox(QStringLiteral("Fehler PathInit"), TMsgIcon::Question);
    }

    IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("Version"), QString());
    // "_" stands for no customer header and is turned into empty text; it is also the default
    // written back.
    QString kunden = IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("KundenProgrammHeader"),
                                   QStringLiteral("_"));
    if (kunden == QLatin1String("_"))
        kunden.clear();

    const QString fileVersion = FileVersion();
    QString productName = ProductName();
    if (TrimText(productName).isEmpty())
        productName = AppName;
    // Example: product name X, file version 2.1 and a ClosingText of ")" give "X (build 2.1)".
    Produkinfo = productName + QStringLiteral(" (build ") + fileVersion + g_spec.ClosingText;
    const QString buildText = QStringLiteral("build ") + fileVersion;

    IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("Projekt"), QStringLiteral("_"));
    IniReadExpanded(QStringLiteral("PROGRAMM"), QStringLiteral("OemLogo"), QString());
    Hintdauer = IniReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Hintdauer"), 5000);

    SetVariable(QStringLiteral("PROGRAMM.Buildinfo"), buildText, 1, 0);
    SetVariable(QStringLiteral("PROGRAMM.Produkinfo"), Produkinfo, 1, 0);
    SetVariable(QStringLiteral("PROGRAMM.produkname"), productName, 1, 0);
    SetVariable(QStringLiteral("PROGRAMM.KundenInfo"), kunden, 1, 0);
    // Upper-cased, each name contains "PATH." (SYSTEMPATH.CURRENT), so ExpandPathMacros also
    // offers these as tokens: $Current expands to the current folder.
    for (const auto &[name, folder] : systemFolders())
        SetVariable(QStringLiteral("SystemPath.") + name, folder, 1, 0);

    const WordKey words[] = {
        {"fail_String", &FailPassWords.FalseWord},        {"Pass_String", &FailPassWords.TrueWord},
        {"Inaktiv_String", &InaktivAktivWords.FalseWord}, {"Aktiv_String", &InaktivAktivWords.TrueWord},
        {"False_String", &FalseTrueWords.FalseWord},      {"True_String", &FalseTrueWords.TrueWord},
        {"Falsch_String", &NeinJaWords.FalseWord},        {"Wahr_String", &NeinJaWords.TrueWord},
        {"aus_String", &AusEinWords.FalseWord},           {"ein_String", &AusEinWords.TrueWord},
    };
    // Each word's present text is the default, so a missing key stores that text.
    for (const WordKey &w : words)
        *w.Word = IniReadString(QStringLiteral("String_Constants"), QString::fromLatin1(w.Key), *w.Word);

    // The reader upper-cases section names, so "Programm" is the same section as PROGRAMM.
    Localized_Boolean = IniReadBool(QStringLiteral("Programm"), QStringLiteral("Localized_Boolean"), true);
}

bool XRInitStartup(const TStartupSpec &spec)
{
    // Kept before anything else, because readProgrammFirst and InitPaths read g_spec later.
    g_spec = spec;
    g_arguments = spec.Arguments;

    // The steady clock counts nanoseconds.
    TicksPerMs = 1000000;
    TicksPerUs = 1000.0;
    ProgramClosing = false;
    DevelopmentMode = IsIdeRunning();

    // An empty safe name ends the start, since the lock file and the folder defaults depend on it.
    AppName = MakeSafeName(QFileInfo(spec.ExecutablePath).completeBaseName());
    if (AppName.isEmpty())
        return fail(QStringLiteral("Fehler in Programmname"));
    // This variable holds the full executable path, not the safe AppName.
    SetVariable(QStringLiteral("PROGRAMM.AppName"), spec.ExecutablePath, 1, 0);

    const QString lockFolder = runtimeFolder(spec);
    if (!QDir().mkpath(lockFolder))
        return fail(QStringLiteral("Fehler Apphandle"));
    auto lock =
        std::make_unique<QLockFile>(lockFolder + QLatin1Char('/') + AppName + QStringLiteral(".lock"));
    // With a stale time of 0, the lock is not taken over for its age alone; it is taken over only
    // when its owner is gone.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait. LockFailedError means another instance holds the lock; any other
    // error ends the start.
    const bool alreadyRunning = !lock->tryLock(0);
    if (alreadyRunning && lock->error() != QLockFile::LockFailedError)
        return fail(QStringLiteral("Fehler Apphandle"));
    // A second instance started with parameters still runs, without the lock. One started without
    // parameters tells the operator and ends.
    if (alreadyRunning && spec.Arguments.isEmpty()) {
        ShowMessageBox(AppName + QStringLiteral(" läuft bereits auf diesem Rechner"), TMsgIcon::None);
        return false;
    }
    // Only the instance that got the lock keeps it until XRInitShutdown; a failed lock object is
    // dropped at the end of the scope.
    if (!alreadyRunning)
        g_instanceLock = std::move(lock);

    // German number format without group separators becomes the process default, and ',' becomes
    // the decimal separator that readProgrammFirst starts from.
    QLocale locale(QLocale::German, QLocale::Germany);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(locale);
    SetDecimalSeparator(QLatin1Char(','));

    // An AppPath under four characters, such as "/" or "/a", is replaced by the executable's
    // folder.
    AppPath = spec.CurrentFolder.isEmpty() ? QDir::currentPath() : spec.CurrentFolder;
    if (AppPath.isEmpty())
        return fail(QStringLiteral("Fehler : AppPath=") + AppPath);
    if (AppPath.size() < 4)
        AppPath = QFileInfo(spec.ExecutablePath).absolutePath();
    // Trailing slashes are removed, but a lone "/" is kept.
    while (AppPath.size() > 1 && AppPath.endsWith(QLatin1Char('/')))
        AppPath.chop(1);

    XRSOFTPath = AppPath;
    while (!XRSOFTPath.isEmpty() && !XRSOFTPath.endsWith(QLatin1Char('/')))
        XRSOFTPath.chop(1);
    if (!XRSOFTPath.isEmpty())
        XRSOFTPath.chop(1);
    if (XRSOFTPath.size() < 2)
        XRSOFTPath = AppPath;

    // Any AppPath containing "Desktop" anywhere, compared case-sensitively, ends the start.
    if (AppPath.contains(QStringLiteral("Desktop")))
        return fail(QStringLiteral("Startpfad (Desktop) nicht erlaubt"));

    Configpath = AppPath + QStringLiteral("/Config");
    createFolderByRule(Configpath);
    SetVariable(QStringLiteral("PATH.Configpath"), Configpath, 1, 0);
    SetVariable(QStringLiteral("PATH.AppPath"), AppPath, 1, 0);
    SetVariable(QStringLiteral("PATH.XRSOFTPath"), XRSOFTPath, 1, 0);

    // IniOpen later reopens the store from this global.
    IniFileName = Configpath + QStringLiteral("/QUENDRIX.INI");
    // The start continues only when the operator chooses Ignore; the load below then decides
    // whether it goes on.
    if (!QFileInfo::exists(IniFileName)) {
        const TMsgResult answer =
            ShowMessageBox(QStringLiteral("INI-File nicht gefunden. Programm wird beendet."), TMsgIcon::None,
                           TMsgButtons::AbortIgnore);
        if (answer != TMsgResult::Ignore)
            return false;
    }
    // Loaded directly rather than through IniOpen, so a failure here gets this function's message
    // and ends the start.
    ProgramIni = std::make_unique<TIniCopy>(IniFileName);
    if (!ProgramIni->load()) {
        ProgramIni.reset();
        return fail(QStringLiteral("Fehler in IniFile"));
    }

    {
        // The forty-odd defaults the paths and program settings write back reach the file in one write,
        // that of the close.
        TIniBatch batch;
        IniOpen(); // merges a pending update file first where the program has one
        InitPaths();
        // With a batch open, IniClose only marks the close; the batch's end writes once and then
        // drops the copy.
        IniClose();
    }
    return true;
}

void XRInitShutdown()
{
    // The copy is dropped before the lock is released, so the lock is let go last.
    ExternalPrograms.clear();
    ProgramIni.reset();
    g_instanceLock.reset();
}

// Works in nanoseconds against an elapsed timer: 1.5 microseconds gives a target of 1500.
void WaitMicroseconds(double microseconds)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 wanted = qint64(microseconds * 1000.0);
    // Without an application object there is no event loop, so the thread sleeps in steps of at
    // most 1 ms. With 2,500,000 ns left it sleeps 1000 µs; with 400,000 ns left it sleeps 400 µs.
    if (!QCoreApplication::instance()) {
        while (clock.nsecsElapsed() < wanted)
            QThread::usleep(qMin<qint64>(1000, qMax<qint64>(1, (wanted - clock.nsecsElapsed()) / 1000)));
        return;
    }
    // Sleep in the event loop until something happens or the deadline passes: the windows stay
    // responsive, and no core is kept busy for the length of the wait.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    while (true) {
        const qint64 remaining = wanted - clock.nsecsElapsed();
        if (remaining <= 0)
            break;
        // Under one millisecond the whole-millisecond timer cannot help, so events are processed
        // without blocking until the deadline passes.
        if (remaining < 1000000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            continue;
        }
        // With 7.4 ms remaining, a 7 ms timer is set. Its timeout wakes the blocking
        // processEvents, and the loop handles the rest.
        wake.start(int(remaining / 1000000));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Zero returns at once; the longest wait is 65535 ms, the limit of the parameter type.
void DelayMs(quint16 milliseconds)
{
    if (milliseconds == 0)
        return;
    WaitMicroseconds(double(milliseconds) * 1000.0);
}

/*
 * Keeps the program's settings copy in ProgramIni and reads and writes typed values through it,
 * writing a default back so the file gains the keys the program reads. Every read goes through
 * readStored, which calls IniOpen and so runs the installed update merge first. Each read also
 * records the value in a case-insensitive variable registry. Writes go through flushProgramIni,
 * which inside a batch only marks the copy dirty; the outermost IniEndBatch writes once, performs
 * a deferred close and then runs the queued actions. The registry also feeds ExpandPathMacros,
 * which replaces $ tokens with the values of entries whose names contain PATH.
 */
#include "xrlib_ini.h"

#include "messagebox.h"
#include "xrlib_str.h"

#include <QDir>
#include <QMap>

#include <utility>
#include <vector>

// Null while the store is closed. IniOpen loads it on demand, and IniClose drops it only after a
// successful flush.
std::unique_ptr<TIniCopy> ProgramIni;
// IniOpen refuses to open when this is empty.
QString IniFileName;
// Reset by SettingsStoreInit to the profile STANDARD with an empty list.
TPersonal Personal;

namespace {

// Called at the start of every IniOpen, even when the copy is already open, so each read sees
// merged updates.
TUpdateMerge g_merge = nullptr;
// Nesting depth of the batch calls; only the step back to zero writes.
int g_batchDepth = 0;
bool g_batchDirty = false;    // ProgramIni holds changes the open batch has not written yet
bool g_closeDeferred = false; // IniClose was called inside the open batch
// Actions handed to IniAfterBatch while a batch was open; they run in order after the write.
std::vector<std::function<void()>> g_afterBatch;

// Sorted by the upper-cased name, so names that differ only in case are one entry and the lookup is a
// bisection; the value keeps the name as first given.
struct RegistryEntry
{
    QString Name;
    TVarObject Object;
};
// A function-local static, so the map exists at its first use from any start-up code.
QMap<QString, RegistryEntry> &registry()
{
    static QMap<QString, RegistryEntry> map;
    return map;
}

struct ColorName
{
    const char *Name;
    quint32 Value;
};
// Searched front to back: for output the first equal value gives the name, and for input names
// match without regard to case.
const ColorName kColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", 0xFF000000},
    {"clBackground", 0xFF000001},
    {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003},
    {"clMenu", 0xFF000004},
    {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006},
    {"clMenuText", 0xFF000007},
    {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009},
    {"clActiveBorder", 0xFF00000A},
    {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C},
    {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F},
    {"clBtnShadow", 0xFF000010},
    {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012},
    {"clInactiveCaptionText", 0xFF000013},
    {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015},
    {"cl3DLight", 0xFF000016},
    {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018},
    {"clHotLight", 0xFF00001A},
    {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C},
    {"clMenuHighlight", 0xFF00001D},
    {"clMenuBar", 0xFF00001E},
};

// A decimal integer with optional sign, or hexadecimal after "$"; the settings file's integer text.
bool parseIniInteger(const QString &text, qint64 &value, bool allowFullWord = false)
{
    // Hex after '$' takes one to eight hex digits as a 32-bit pattern, so $FFFFFFFF gives -1.
    // Decimal must fit qint32, or with allowFullWord it may reach 4294967295, whose upper half
    // wraps, e.g. 4294967295 gives -1.
    if (text.isEmpty())
        return false;
    bool ok = false;
    if (text.startsWith(QLatin1Char('$'))) {
        const QString hex = text.mid(1);
        if (hex.isEmpty() || hex.size() > 8)
            return false;
        // Only 0-9 and A-F in either case pass, so a sign or a blank makes the hex text invalid.
        for (QChar c : hex)
            if (!c.isDigit() && !(c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
                return false;
        const quint32 v = hex.toUInt(&ok, 16);
        if (!ok)
            return false;
        value = qint32(v);
        return true;
    }
    int i = 0;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))
        i = 1;
    if (i >= text.size())
        return false;
    // Only digits may follow the optional sign, so "12 " or "1e3" is rejected rather than half
    // read.
    for (int k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        return false;
    const qint64 lo =
        allowFullWord ? qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::min();
    const qint64 hi =
        allowFullWord ? qint64(std::numeric_limits<quint32>::max()) : std::numeric_limits<qint32>::max();
    if (v < lo || v > hi)
        return false;
    value = allowFullWord && v > std::numeric_limits<qint32>::max() ? qint32(quint32(v)) : v;
    return true;
}

// Every access upper-cases the section, so "Programm" and "PROGRAMM" are one section.
QString sectionName(const QString &section)
{
    return section.toUpper();
}

// Writes the copy now, or at the end of the open batch.
void flushProgramIni()
{
    // Inside a batch nothing is written; writeBatch flushes once at the outermost end.
    if (g_batchDepth > 0) {
        g_batchDirty = true;
        return;
    }
    ProgramIni->flush();
}

// Writes one key back and flushes; the read routines ignore a failure here.
void writeBack(const QString &section, const QString &key, const QString &text)
{
    if (!ProgramIni)
        return;
    ProgramIni->writeBack(section, key, text);
    flushProgramIni();
}

// A key the program itself sets: it wins over what another program wrote meanwhile.
void writeKey(const QString &section, const QString &key, const QString &text)
{
    if (!ProgramIni)
        return;
    ProgramIni->writeString(section, key, text);
    flushProgramIni();
}

// When the caller's copy is ProgramIni, the batch rule applies; any other copy is flushed at once.
void flushCallerIni(TIniCopy *ini)
{
    if (ini == ProgramIni.get())
        flushProgramIni();
    else
        ini->flush();
}

// Opens the store first, which also runs the merge; when it cannot open, the default comes back
// unchanged.
QString readStored(const QString &section, const QString &key, const QString &def)
{
    IniOpen();
    if (!ProgramIni)
        return def;
    return ProgramIni->readString(section, key, def);
}

// Up to 15 significant digits in C-locale form, then '.' is swapped for the program's decimal
// separator: 2.5 gives "2,5" when that separator is ','.
QString generalFloatText(double value)
{
    QString s = QString::number(value, 'g', 15);
    s.replace(QLatin1Char('.'), DecimalSeparator());
    return s;
}

// The outermost end of a batch: what is pending is written, a close that came meanwhile is done.
bool writeBatch()
{
    // Both flags are cleared before any early return, so neither carries over into the next batch.
    const bool dirty = std::exchange(g_batchDirty, false);
    const bool close = std::exchange(g_closeDeferred, false);
    if (!ProgramIni)
        return true;
    // A failed write keeps the copy open even when a close was pending; the message is shown only
    // for that close.
    if (dirty && !ProgramIni->flush()) {
        if (close)
            ShowMessageBox(QStringLiteral("Fehler beim Schliessen von ") + IniFileName, TMsgIcon::Question);
        return false;
    }
    if (close)
        ProgramIni.reset();
    return true;
}

} // namespace

void SetIniOpenMerge(TUpdateMerge merge)
{
    g_merge = merge;
}

void IniBeginBatch()
{
    ++g_batchDepth;
}

bool IniEndBatch()
{
    // An end without a matching begin is ignored and reports success.
    if (g_batchDepth == 0)
        return true;
    if (--g_batchDepth > 0)
        return true;
    // The write happens before any queued action runs.
    const bool ok = writeBatch();
    // What waited for the batch's write (a message box that waits for a person) comes now, in order.
    const std::vector<std::function<void()>> waiting = std::exchange(g_afterBatch, {});
    // The list was taken out first, so an action that queues another now runs it at once, since no
    // batch is open.
    for (const auto &action : waiting)
        action();
    return ok;
}

void IniAfterBatch(std::function<void()> action)
{
    // An empty function is dropped; outside a batch the action runs immediately.
    if (!action)
        return;
    if (g_batchDepth > 0)
        g_afterBatch.push_back(std::move(action));
    else
        action();
}

bool IniBatchActive()
{
    return g_batchDepth > 0;
}

bool IniOpen()
{
    if (g_merge)
        g_merge();
    // Opened again after a close inside the batch: the copy stays open beyond the batch, as a copy read
    // anew after that close would have.
    g_closeDeferred = false;
    if (ProgramIni)
        return true;
    // The copy is installed only after a successful load, so a failed open leaves ProgramIni null
    // and reports once with the file name.
    auto copy = std::make_unique<TIniCopy>(IniFileName);
    if (IniFileName.isEmpty() || !copy->load()) {
        ShowMessageBox(QStringLiteral("Fehler beim Öffnen von ") + IniFileName, TMsgIcon::Information);
        return false;
    }
    ProgramIni = std::move(copy);
    return true;
}

bool IniClose()
{
    if (!ProgramIni)
        return true;
    if (g_batchDepth > 0) {
        // A start-up closes the store several times; the batch's end writes once for all of them.
        g_closeDeferred = true;
        return true;
    }
    // A failed flush keeps the copy and its changes in memory, so a later close can write them.
    if (!ProgramIni->flush()) {
        ShowMessageBox(QStringLiteral("Fehler beim Schliessen von ") + IniFileName, TMsgIcon::Question);
        return false;
    }
    ProgramIni.reset();
    return true;
}

// Writes back only when the stored text is non-empty and equals the default ignoring case, which
// includes a missing key. With default "csv" and stored "CSV", "CSV" is written back.
QString IniReadString(const QString &section, const QString &key, const QString &def, quint16 tag)
{
    const QString sec = sectionName(section);
    const QString text = readStored(sec, key, def);
    if (!text.isEmpty() && text.compare(def, Qt::CaseInsensitive) == 0)
        writeBack(sec, key, text);
    RegisterIniValue(sec, key, text, tag);
    return text;
}

// Macros are expanded before the comparison. A default holding a $ token therefore differs once
// expanded and is not written back, while a plain default such as /opt/app/Data is.
QString IniReadPath(const QString &section, const QString &key, const QString &def, quint16 tag,
                    bool createFolder)
{
    const QString sec = sectionName(section);
    QString text = readStored(sec, key, def);
    ExpandPathMacros(text);
    if (!text.isEmpty() && text.compare(def, Qt::CaseInsensitive) == 0)
        writeBack(sec, key, text);
    RegisterIniValue(sec, key, text, tag);
    // Creates the folder only when asked and the path is non-empty; a failure is not reported.
    if (createFolder && !text.isEmpty())
        QDir().mkpath(text);
    return text;
}

QString IniReadExpanded(const QString &section, const QString &key, const QString &def, quint16 tag)
{
    return IniReadPath(section, key, def, tag, false);
}

// Text that does not parse falls back to the default and is written over with it, so "abc" with
// default 4 stores "4". "$10" reads as 16 and stays as stored.
int IniReadInteger(const QString &section, const QString &key, int def, quint16 tag)
{
    const QString sec = sectionName(section);
    const QString defText = QString::number(def);
    QString text = readStored(sec, key, defText);
    qint64 value = 0;
    int result = def;
    if (parseIniInteger(text, value))
        result = int(value);
    else
        text = defText;
    if (text == defText)
        writeBack(sec, key, text);
    RegisterIniValue(sec, key, result, tag);
    return result;
}

TColor IniReadColor(const QString &section, const QString &key, TColor def, quint16 tag)
{
    const QString sec = sectionName(section);
    const QString defText = ColorToText(def);
    QString text = readStored(sec, key, defText);
    qint64 number = 0;
    // Numeric text is first normalised through ColorToText, so a number equal to a named colour
    // reads as that name, e.g. 255 becomes "clRed".
    if (IsNumericText(text) && parseIniInteger(text, number, true))
        text = ColorToText(TColor(number));
    TColor result = def;
    // Unknown text falls back to the default, which is then written back under its name.
    if (!TextToColor(text, result)) {
        result = def;
        text = defText;
    }
    if (text == defText)
        writeBack(sec, key, text);
    RegisterIniValue(sec, key, int(result), tag);
    return result;
}

bool IniReadBool(const QString &section, const QString &key, bool def, quint16 tag)
{
    const QString sec = sectionName(section);
    const QString defText = BoolToText(def);
    const QString text = readStored(sec, key, defText);
    // Anything IsTrueText rejects reads as false; only text exactly equal to the default's wording
    // is written back.
    const bool result = IsTrueText(text);
    if (text == defText)
        writeBack(sec, key, text);
    RegisterIniValue(sec, key, result, tag);
    return result;
}

double IniReadFloat(const QString &section, const QString &key, double def, quint16 tag)
{
    const QString sec = sectionName(section);
    const QString defText = generalFloatText(def);
    const QString text = readStored(sec, key, defText);
    double result = def;
    // Text that cannot be converted gives the default. It is not written over, because it differs
    // from defText.
    try {
        result = StrToFloatTolerant(text);
    } catch (const EConvertError &) {
        result = def;
    }
    if (text == defText)
        writeBack(sec, key, text);
    RegisterIniValue(sec, key, result, tag);
    return result;
}

// Reads four comma fields, numbered from 1, into Left, Top, Right and Bottom; the default is
// "0,0,0,0".
TRect IniReadRect(const QString &section, const QString &key)
{
    const QString text = IniReadString(section, key, QStringLiteral("0,0,0,0"));
    return TRect{CommaFieldInt(text, 1), CommaFieldInt(text, 2), CommaFieldInt(text, 3),
                 CommaFieldInt(text, 4)};
}

// The key is the safe form of the form name plus ".bounds" in section Forms, the same key
// WriteFormBounds writes.
TRect ReadFormBounds(const QString &formName)
{
    return IniReadRect(QStringLiteral("Forms"), MakeSafeNameEvaluation(formName) + QStringLiteral(".bounds"));
}

// Returns true in every case; the write follows the batch rule of flushProgramIni.
bool IniWriteString(const QString &section, const QString &key, const QString &text)
{
    const QString sec = sectionName(section);
    IniOpen();
    writeKey(sec, key, text);
    return true;
}

bool IniWriteInteger(const QString &section, const QString &key, int value)
{
    return IniWriteString(section, key, QString::number(value));
}

bool IniWriteColor(const QString &section, const QString &key, TColor value)
{
    return IniWriteString(section, key, ColorToText(value));
}

bool IniWriteBool(const QString &section, const QString &key, bool value)
{
    return IniWriteString(section, key, BoolToText(value));
}

// decimals sets the number of places written through FloatToStrDec.
bool IniWriteFloat(const QString &section, const QString &key, int decimals, double value)
{
    return IniWriteString(section, key, FloatToStrDec(value, decimals));
}

// Uses the comma layout that IniReadRect parses.
static QString rectText(const TRect &r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

void IniWriteRect(const QString &section, const QString &key, const TRect &rect)
{
    IniWriteString(section, key, rectText(rect));
}

void WriteFormBounds(const QString &formName, const TRect &rect)
{
    IniWriteString(QStringLiteral("Forms"), MakeSafeNameEvaluation(formName) + QStringLiteral(".bounds"),
                   rectText(rect));
}

// Unlike IniReadString, this trims the result and registers nothing; a null copy gives the
// default.
QString IniReadStringFrom(TIniCopy *ini, const QString &section, const QString &key, const QString &def)
{
    if (!ini)
        return def;
    const QString sec = sectionName(section);
    const QString stored = ini->readString(sec, key, def);
    const QString result = TrimText(stored);
    if (!stored.isEmpty() && stored.compare(def, Qt::CaseInsensitive) == 0) {
        ini->writeBack(sec, key, result);
        flushCallerIni(ini);
    }
    return result;
}

// Follows the same parse-and-replace rule as IniReadInteger on the caller's copy, without
// registering; a null copy gives the default.
int IniReadIntegerFrom(TIniCopy *ini, const QString &section, const QString &key, int def)
{
    if (!ini)
        return def;
    const QString sec = sectionName(section);
    const QString defText = QString::number(def);
    QString text = ini->readString(sec, key, defText);
    qint64 value = 0;
    int result = def;
    if (parseIniInteger(text, value))
        result = int(value);
    else
        text = defText;
    if (text == defText) {
        ini->writeBack(sec, key, text);
        flushCallerIni(ini);
    }
    return result;
}

// A named value gives its name; any other value becomes '$' plus eight upper-case hex digits, e.g.
// 0x123456 gives $00123456.
QString ColorToText(TColor color)
{
    for (const ColorName &c : kColors)
        if (quint32(color) == c.Value)
            return QString::fromLatin1(c.Name);
    return QStringLiteral("$") + QStringLiteral("%1").arg(quint32(color), 8, 16, QLatin1Char('0')).toUpper();
}

// Tries the names first, ignoring case, then the integer forms parseIniInteger accepts with the
// full 32-bit range.
bool TextToColor(const QString &text, TColor &color)
{
    for (const ColorName &c : kColors) {
        if (text.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0) {
            color = TColor(c.Value);
            return true;
        }
    }
    qint64 v = 0;
    if (!parseIniInteger(text, v, true))
        return false;
    color = TColor(v);
    return true;
}

// An existing entry keeps its first-given name and its flag; only the value and tag change, so the
// flag argument affects only a new entry.
void SetVariable(const QString &name, const QVariant &value, quint8 flag, quint16 tag)
{
    auto &map = registry();
    const QString k = name.toUpper();
    auto it = map.find(k);
    if (it != map.end()) {
        it->Object.Value = value;
        it->Object.Tag = tag;
        return;
    }
    map.insert(k, RegistryEntry{name, TVarObject{value, flag, tag}});
}

// Registered as SECTION.key with the settings mark set. PATH.Datapath, for instance, is what makes
// $Datapath a macro for ExpandPathMacros.
void RegisterIniValue(const QString &section, const QString &key, const QVariant &value, quint16 tag)
{
    auto &map = registry();
    const QString name = section + QLatin1Char('.') + key;
    const QString k = name.toUpper();
    auto it = map.find(k);
    if (it != map.end()) {
        it->Object.Value = value;
        it->Object.FromIni = 1;
        it->Object.Tag = tag;
        return;
    }
    map.insert(k, RegistryEntry{name, TVarObject{value, 1, tag}});
}

// Looked up regardless of case; null when no such variable exists.
const TVarObject *FindVariable(const QString &name)
{
    auto &map = registry();
    auto it = map.constFind(name.toUpper());
    return it == map.constEnd() ? nullptr : &it->Object;
}

int VariableCount()
{
    return int(registry().size());
}

// Each entry whose upper name contains "PATH." yields a token of '$' plus what follows, at most
// 256 characters: SYSTEMPATH.CURRENT gives $CURRENT. It stops once no '$' is left and returns
// whether the text changed.
bool ExpandPathMacros(QString &text)
{
    if (!text.contains(QLatin1Char('$')))
        return false;
    const QString original = text;
    const auto &map = registry();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString &upperName = it.key();
        const int at = upperName.indexOf(QLatin1String("PATH."));
        if (at >= 0) {
            const QString token = QLatin1Char('$') + upperName.mid(at + 5).left(256);
            const QString value = it->Object.Value.toString();
            // One pass from left to right per token: a value that holds its own token cannot make the
            // expansion run forever. The file system is case-sensitive, so the text keeps its letters.
            int pos = text.indexOf(token, 0, Qt::CaseInsensitive);
            while (pos >= 0) {
                text.replace(pos, token.size(), value);
                pos = text.indexOf(token, pos + value.size(), Qt::CaseInsensitive);
            }
        }
        if (!text.contains(QLatin1Char('$')))
            break;
    }
    return text != original;
}

QString ExpandPath(const QString &text)
{
    QString t = text;
    ExpandPathMacros(t);
    return t;
}

QString Translate(const QString &text)
{
    return text;
}

// Empties the personal list, sets the profile STANDARD and registers the USER variables with empty
// name and full name.
void SettingsStoreInit()
{
    Personal.List.clear();
    Personal.Profil = QStringLiteral("STANDARD");
    SetVariable(QStringLiteral("USER.Name"), QString(), 1, 0);
    SetVariable(QStringLiteral("USER.Fullname"), QString(), 1, 0);
    SetVariable(QStringLiteral("USER.Profil"), QStringLiteral("STANDARD"), 1, 0);
}

// Clears every variable, the PATH ones included, so ExpandPathMacros has no tokens to expand
// afterwards.
void SettingsStoreDone()
{
    registry().clear();
    Personal.List.clear();
}

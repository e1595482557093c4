/*
 * Loads libxlsxwriter at run time with dlopen and fills a TXlsxLib table with the functions the
 * export calls. The first call of XlsxLib runs load once through a function-local static, and
 * every later call gets the same table or nullptr. When the library or a function is missing, Ok
 * stays false and Error keeps the first reason found.
 */
#include "xlsxlib.h"

#include <dlfcn.h>

namespace {

struct TLoaded
{
    TXlsxLib Lib;
    QString Error;
    bool Ok = false;
};

template <typename F> bool resolve(void *handle, const char *name, F &target, QString &error)
{
    // Records only the first missing function in error; later misses leave that message as it is.
    target = reinterpret_cast<F>(dlsym(handle, name));
    if (!target && error.isEmpty())
        error = QStringLiteral("Funktion %1 fehlt in %2")
                    .arg(QLatin1String(name), QStringLiteral(ZARV_XLSXWRITER_SONAME));
    return target != nullptr;
}

TLoaded load()
{
    TLoaded r;
    // Kept for the rest of the process: workbooks may be written again, and the library keeps no state
    // that would need unloading.
    void *handle = dlopen(ZARV_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        r.Error =
            QStringLiteral("Excel-Bibliothek %1 nicht geladen: %2")
                .arg(QStringLiteral(ZARV_XLSXWRITER_SONAME), why ? QString::fromLocal8Bit(why) : QString());
        return r;
    }
    TXlsxLib &l = r.Lib;
    // Bitwise & rather than && lets every lookup run after a miss, but Ok is true only when all
    // ten are found.
    r.Ok = resolve(handle, "workbook_new_opt", l.workbook_new_opt, r.Error) &
           resolve(handle, "workbook_add_format", l.workbook_add_format, r.Error) &
           resolve(handle, "workbook_add_worksheet", l.workbook_add_worksheet, r.Error) &
           resolve(handle, "workbook_close", l.workbook_close, r.Error) &
           resolve(handle, "format_set_bold", l.format_set_bold, r.Error) &
           resolve(handle, "format_set_num_format", l.format_set_num_format, r.Error) &
           resolve(handle, "worksheet_set_column", l.worksheet_set_column, r.Error) &
           resolve(handle, "worksheet_write_string", l.worksheet_write_string, r.Error) &
           resolve(handle, "worksheet_write_number", l.worksheet_write_number, r.Error) &
           resolve(handle, "lxw_strerror", l.lxw_strerror, r.Error);
    return r;
}

} // namespace

const TXlsxLib *XlsxLib(QString *error)
{
    // A failed load is kept for the whole process and is never tried again.
    static const TLoaded loaded = load();
    if (!loaded.Ok && error)
        *error = loaded.Error;
    return loaded.Ok ? &loaded.Lib : nullptr;
}

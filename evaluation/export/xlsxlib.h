#pragma once

// libxlsxwriter, loaded when the first workbook is written instead of at program start: with the OpenSSL
// and minizip libraries it pulls in, binding it at load time costs every start of the evaluation program
// about 2 ms, though most sessions never write a workbook. Only the functions the export uses are here.

#include <xlsxwriter.h>

#include <QString>

struct TXlsxLib
{
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
};

// The library, loaded at the first call (from any thread); nullptr when it cannot be loaded, with the
// loader's reason in *error.
const TXlsxLib *XlsxLib(QString *error);

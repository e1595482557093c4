#pragma once

// "Ansicht Rohdaten": every measurement record of the chosen run in a read-only grid, a navigator over
// them, and the exports of the rows to an Excel workbook or a CSV text with the header-info file beside.

#include "headerinfo.h"

#include <QDialog>
#include <QFileDialog>

#include <functional>

class QLabel;
class QPushButton;
class TDBGrid;
class TDBNavigator;
class TDMzARv;
class TFOZARVAuswertung;

// The save dialog of the exports: no file-type filter, an existing file is replaced without a question,
// and a file that is not there yet is only taken once the operator confirms that it is to be created.
class TSaveDialogRohdaten : public QFileDialog
{
    Q_OBJECT
public:
    explicit TSaveDialogRohdaten(QWidget *parent = nullptr);
    // The name the field offers, with its folder, while the dialog shows its start folder.
    void proposeFile(const QString &fileName);
    // The answer's name ends in ".suffix" (without the dot), whatever was typed: checked and confirmed
    // under that name. Empty: as typed.
    void setRequiredSuffix(const QString &suffix);
    static QString WithSuffix(const QString &fileName, const QString &suffix);

public slots:
    void accept() override;

private:
    QString m_requiredSuffix;
};

class TFoRohdatenansicht : public QDialog
{
    Q_OBJECT
public:
    explicit TFoRohdatenansicht(TDMzARv *module, QWidget *parent = nullptr);

    // What the view needs of the main window: the text of its run choice (the band caption) and its
    // reload of the run after the navigator's refresh. Empty: left out.
    std::function<QString()> RunText;
    std::function<void()> RefreshVersuch;

    // Handlers
    void FormActivate();
    void BitBtn1Click();
    void BitBtn7Click();
    void BitBtn2Click();
    void Messdaten_NavigatorBeforeAction(int button, bool &carryOut);
    void Messdaten_NavigatorAfterAction(int button);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Each carries its member's name as object name: tests and tools find them by it.
    QPushButton *BitBtn1 = nullptr;
    TDBNavigator *Messdaten_Navigator = nullptr;
    QPushButton *BitBtn7 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QLabel *Band = nullptr;
    TDBGrid *Rohdatengrid = nullptr;

    // The export with the header-info file beside it (ExportRawWithHeaderInfo).
    void exportRows(TRawExportKind kind, const QString &extension);
    void openRows();
    TDMzARv *m_module;
};

// The main window's "Rohdaten": shows the view modally over the window's chosen run, its refresh going
// back to the window's RefreshVersuch.
void ShowRohdatenansicht(TFOZARVAuswertung &window, TFoRohdatenansicht &view);

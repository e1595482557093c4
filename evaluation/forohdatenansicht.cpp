#include "forohdatenansicht.h"

#include "dbgrid.h"
#include "dbnavigator.h"
#include "dmzarv.h"
#include "fozarvauswertung.h"
#include "messagebox.h"
#include "msgsink.h"
#include "orderrecords.h"
#include "rawexport.h"
#include "waitcursor.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

TSaveDialogRohdaten::TSaveDialogRohdaten(QWidget *parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("SaveDialog_Rohdaten"));
    // Our own dialog on every platform: the same rules everywhere, and one a test can answer.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // Wide enough for the size, type and date columns of the file list and a whole proposed name.
    resize(860, 460);
    if (auto *list = findChild<QTreeView *>(QStringLiteral("treeView"))) {
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

void TSaveDialogRohdaten::proposeFile(const QString &fileName)
{
    // selectFile() would move the dialog to the file's folder, and for a folder that is not there it
    // cuts the name into one relative to the shown folder, which then points somewhere else. The name
    // field gets the whole name instead, the dialog stays in its start folder.
    if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        edit->setText(QDir::toNativeSeparators(fileName));
    else
        selectFile(QFileInfo(fileName).fileName());
}

void TSaveDialogRohdaten::setRequiredSuffix(const QString &suffix)
{
    m_requiredSuffix = suffix;
}

QString TSaveDialogRohdaten::WithSuffix(const QString &fileName, const QString &suffix)
{
    // "lauf.xls" is the old workbook's name for the same thing: its extension is replaced; any other
    // name keeps what was typed and gets the extension appended.
    const int slash = int(fileName.lastIndexOf(QLatin1Char('/')));
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    if (dot > slash && fileName.mid(dot + 1).compare(QStringLiteral("xls"), Qt::CaseInsensitive) == 0 &&
        suffix.compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0)
        return fileName.left(dot + 1) + suffix;
    if (fileName.endsWith(QLatin1Char('.')))
        return fileName + suffix;
    return fileName + QLatin1Char('.') + suffix;
}

void TSaveDialogRohdaten::accept()
{
    // While a whole path is typed, the dialog's completion marks each folder of it that exists in the
    // file list, and the marked entries would then be taken for the answer instead of the typed name
    // ("/" opened, no save, no message). The typed name is the operator's answer.
    if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        const QString typed = edit->text();
        if (!typed.trimmed().isEmpty()) {
            for (auto *view : findChildren<QAbstractItemView *>())
                if (view->selectionModel())
                    view->selectionModel()->clearSelection();
            if (edit->text() != typed)
                edit->setText(typed);
        }
    }
    if (!m_requiredSuffix.isEmpty())
        if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            const QString typed = edit->text().trimmed();
            const QFileInfo asTyped(typed);
            if (!typed.isEmpty() && !asTyped.isDir() &&
                asTyped.suffix().compare(m_requiredSuffix, Qt::CaseInsensitive) != 0)
                edit->setText(WithSuffix(typed, m_requiredSuffix));
        }
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return;
    const QFileInfo info(files.first());
    if (info.isDir()) {
        QFileDialog::accept(); // opens the folder
        return;
    }
    if (!info.dir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             QDir::toNativeSeparators(info.absolutePath()) +
                                 QStringLiteral("\nDer Pfad ist nicht vorhanden."));
        return;
    }
    if (!info.exists()) {
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        QDir::toNativeSeparators(info.absoluteFilePath()) +
                            QStringLiteral("\nDiese Datei ist nicht vorhanden.\nSoll sie erstellt werden?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
        box.button(QMessageBox::Yes)->setObjectName(QStringLiteral("Ja"));
        box.button(QMessageBox::No)->setText(QStringLiteral("&Nein"));
        box.button(QMessageBox::No)->setObjectName(QStringLiteral("Nein"));
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    QFileDialog::accept();
}

TFoRohdatenansicht::TFoRohdatenansicht(TDMzARv *module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("FoRohdatenansicht"));
    setWindowTitle(QStringLiteral("Ansicht Rohdaten"));
    setModal(true);
    resize(1100, 640);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(4, 4, 4, 4);
    auto button = [&](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, bar);
        b->setObjectName(name);
        b->setAutoDefault(false);
        h->addWidget(b);
        return b;
    };
    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("zurück"));
    Messdaten_Navigator = new TDBNavigator(bar);
    Messdaten_Navigator->setObjectName(QStringLiteral("Messdaten_Navigator"));
    Messdaten_Navigator->setVisibleButtons(
        {nbFirst, nbPriorSet, nbPrior, nbNext, nbNextSet, nbLast, nbRefresh});
    Messdaten_Navigator->setMoveByCount(10);
    h->addWidget(Messdaten_Navigator);
    BitBtn7 = button(QStringLiteral("BitBtn7"), QStringLiteral("XLS Export"));
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("CSV Export"));
    h->addStretch(1);
    v->addWidget(bar);

    Band = new QLabel(this);
    Band->setObjectName(QStringLiteral("Band"));
    Band->setAlignment(Qt::AlignCenter);
    Band->setFrameShape(QFrame::StyledPanel);
    Band->setMargin(3);
    v->addWidget(Band);

    Rohdatengrid = new TDBGrid(this);
    Rohdatengrid->setObjectName(QStringLiteral("Rohdatengrid"));
    Rohdatengrid->setSortingEnabled(false);
    Rohdatengrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Rohdatengrid->setSelectionMode(QAbstractItemView::SingleSelection);
    Rohdatengrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model never lets a cell change a measurement record; the view offers no edit of its own.
    Rohdatengrid->dbModel()->setReadOnly(true);
    for (const TRawColumn &c : RohdatenColumns()) {
        TDBColumn column;
        column.FieldName = c.FieldName;
        column.Caption = c.Caption;
        column.Text = [c](const QVariant &value) { return RawDisplayText(c, value); };
        Rohdatengrid->addColumn(column);
    }
    if (m_module) {
        Rohdatengrid->setDataSource(&m_module->DSMessdaten);
        Messdaten_Navigator->setDataSource(&m_module->DSMessdaten);
    }
    v->addWidget(Rohdatengrid, 1);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    Messdaten_Navigator->BeforeAction = [this](TNavigateBtn b, bool &carryOut) {
        Messdaten_NavigatorBeforeAction(b, carryOut);
    };
    Messdaten_Navigator->AfterAction = [this](TNavigateBtn b) { Messdaten_NavigatorAfterAction(b); };
}

void TFoRohdatenansicht::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    try {
        FormActivate();
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgIcon::Warning);
    }
}

void TFoRohdatenansicht::openRows()
{
    if (m_module && !m_module->Messdaten.active()) {
        const TWaitCursor wait;
        m_module->Messdaten.open();
    }
}

void TFoRohdatenansicht::FormActivate()
{
    Band->setText(QStringLiteral("Versuch ") + (RunText ? RunText() : CurrentOrderNumber));
    openRows();
    // Sized from a sample of the rows: sizing to the contents would format every row of a long run.
    Rohdatengrid->fitColumnsToSample();
    Rohdatengrid->goToLastRow();
    Rohdatengrid->setFocus();
}

void TFoRohdatenansicht::BitBtn1Click()
{
    close();
}

void TFoRohdatenansicht::BitBtn7Click()
{
    exportRows(TRawExportKind::Excel, QStringLiteral(".xlsx"));
}

void TFoRohdatenansicht::BitBtn2Click()
{
    exportRows(TRawExportKind::Csv, QStringLiteral(".csv"));
}

void TFoRohdatenansicht::exportRows(TRawExportKind kind, const QString &extension)
{
    if (!m_module)
        return;
    const TExportProposal proposal = ProposeExport(CurrentOrderNumber, CurrentOrder.AUFTRAGKEY, extension);
    TSaveDialogRohdaten dialog(this);
    if (QDir().mkpath(proposal.StartFolder)) {
        dialog.setDirectory(proposal.StartFolder);
    } else {
        // Said, and the dialog starts in the nearest folder of that path that is there, not in the
        // program's folder as if nothing had happened.
        ShowMessageBox(QStringLiteral("Der Exportordner ") + QDir::toNativeSeparators(proposal.StartFolder) +
                           QStringLiteral(" konnte nicht angelegt werden."),
                       TMsgIcon::Warning);
        QString nearest = QDir::cleanPath(proposal.StartFolder);
        while (!QFileInfo(nearest).isDir() && QFileInfo(nearest).absolutePath() != nearest)
            nearest = QFileInfo(nearest).absolutePath();
        dialog.setDirectory(QFileInfo(nearest).isDir() ? nearest : QDir::homePath());
    }
    // A workbook is Office Open XML: its name ends in ".xlsx", whatever was typed.
    if (kind == TRawExportKind::Excel)
        dialog.setRequiredSuffix(QStringLiteral("xlsx"));
    dialog.proposeFile(proposal.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().first();
    QString failure;
    {
        const TWaitCursor wait;
        ShowSystemInfo(fileName + QStringLiteral("<br>wird erzeugt.<br>Bitte etwas Geduld."));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        try {
            ExportRawWithHeaderInfo(kind, TDatasetRawRows(m_module->Messdaten), fileName, CurrentOrder,
                                    HeaderInfoExt);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        ClearSystemInfo();
    }
    // The notice would go on saying the file is being made: it goes before the failure is shown.
    if (!failure.isEmpty())
        ShowMessageBox(failure, TMsgIcon::Warning);
}

void TFoRohdatenansicht::Messdaten_NavigatorBeforeAction(int button, bool &carryOut)
{
    if (button != nbRefresh || !m_module)
        return;
    QString failure;
    {
        const TWaitCursor wait;
        try {
            m_module->Messdaten.reopen();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        carryOut = false;
        ShowMessageBox(failure, TMsgIcon::Warning);
    }
}

void TFoRohdatenansicht::Messdaten_NavigatorAfterAction(int button)
{
    if (button != nbRefresh)
        return;
    try {
        if (RefreshVersuch)
            RefreshVersuch();
        // The main window's reload closes the records it does not keep: the grid shows them again.
        openRows();
        Rohdatengrid->fitColumnsToSample();
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgIcon::Warning);
    }
}

void ShowRohdatenansicht(TFOZARVAuswertung &window, TFoRohdatenansicht &view)
{
    QPointer<TFOZARVAuswertung> guard(&window);
    view.RunText = [guard] { return guard ? guard->ChosenRunText() : CurrentOrderNumber; };
    view.RefreshVersuch = [guard] {
        if (guard)
            guard->RefreshVersuch();
    };
    view.exec();
}

#pragma once

// The order editor: every order in a grid, the current one in editors below it, and a navigator that
// carries the actions. The window adds the order rules: defaults of a new order, the copy, the number
// checks before saving, the release, the deletion of an order's measurement records and the edit rights
// by status.

#include "dbnavigator.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class TCurrencyEdit;
class TDBGrid;

class TFoVorgabenMessreihe : public QDialog
{
    Q_OBJECT
public:
    explicit TFoVorgabenMessreihe(QWidget *parent = nullptr);

    QString savedOrderNumber() const { return SavedOrderNumber; }

    void FormCreate();
    void FormActivate();
    void AuftraegeGridChangeNode();
    void AuftraegeGridColumnClick(int column);
    void DBNaviBeforeAction(TNavigateBtn button, bool &carryOut);
    void DBNaviAfterAction(TNavigateBtn button);

    // The close box goes the way of "Formular schließen". Any other reject is a request to end the
    // program: it ends the edit without a question (a new row dropped, a valid edit saved) and closes.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's widgets; each one's object name is its member name, by which the tests find it.
    TDBNavigator *DBNavi = nullptr;
    TDBGrid *AuftraegeGrid = nullptr;
    QScrollArea *ScrollBox = nullptr;

    QLineEdit *EdMessnr = nullptr;
    QLineEdit *EdBaunr = nullptr;
    QLineEdit *dxDBEdit1 = nullptr;
    QComboBox *EdBediener = nullptr;
    QDateEdit *EdDatum = nullptr;
    QLineEdit *edrestlaufzeit = nullptr;
    QLineEdit *EdAnzDatensaetze = nullptr;
    QComboBox *EdAuftragsStatus = nullptr;
    QComboBox *Ed_Bauteilart = nullptr;
    TCurrencyEdit *Ed_Speicherfreqgesamt = nullptr;
    TCurrencyEdit *Ed_DAuerpos = nullptr;
    TCurrencyEdit *Ed_DauerNeg = nullptr;
    TCurrencyEdit *Ed_I_MAX_pos = nullptr;
    TCurrencyEdit *Ed_I_MAX_neg = nullptr;
    TCurrencyEdit *Ed_U_SOLL = nullptr;
    TCurrencyEdit *Ed_T_SOLL = nullptr;
    TCurrencyEdit *Ed_T_MAX = nullptr;
    QCheckBox *dxDBCheckEdit1 = nullptr;
    QPlainTextEdit *EdKommentar = nullptr;
    QLineEdit *Bauteile[18] = {};

    void UpdateEditRights();
    void buildEditors();
    // The number checks of a save: a number must be given, must make a file name and must be free.
    bool numberAcceptable(const QString &number, qint32 ownKey);
    // Why the number cannot be saved; empty when it can. Asks nothing.
    QString numberProblem(const QString &number, qint32 ownKey);
    // Reopens the orders and goes to the order with that key (or number); false when it is not there.
    bool reopenAt(qint32 key, const QString &number);
    // True when the row in edit (if any) may be saved by leaving it.
    bool leaveAllowed();
    void afterCopy();
    // The order and its records deleted by the module, the rows read again; a refusal is shown.
    void deleteOrder(qint32 key);

    QString SavedOrderNumber;
    qint32 DeletedOrderKey = 0;
    bool m_closing = false;
    bool m_closeBox = false; // the reject comes from the window's close box
};

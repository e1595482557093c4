#pragma once

// The modal question and notice dialogs. One window class, TFoEingabe, serves all three; each call
// creates its own window, shows it modally and frees it. The same class carries an input form (text
// field, number field, pick list, barcode reader) that the programs' dialogs keep hidden and off.

#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QDoubleSpinBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSerialPort;
class TSerialComPort;

// The on-screen keyboard the input fields open; installed by the keyboard window's unit.
struct TInputKeyboard
{
    std::function<void(QWidget *field, int left, int top)> ShowKeyboard;
    std::function<void(QWidget *field, int left, int top)> ShowKeyboardAt; // the alternative layout
    std::function<void()> CloseKeyboard;
};
void SetInputKeyboard(const TInputKeyboard &keyboard);

// The notices and the delete confirmation of the file helpers, shown as the dialogs of this unit.
void InstallFileDialogs();

class TFoEingabe : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DesignClientWidth = 472;
    static constexpr int DesignClientHeight = 154;

    explicit TFoEingabe(QWidget *parent = nullptr);
    ~TFoEingabe() override;

    QLabel *Label1 = nullptr;
    QLabel *Warnschild = nullptr;
    QLineEdit *StrEdit = nullptr;
    QDoubleSpinBox *ValEdit = nullptr;
    QListWidget *Auswahlliste = nullptr;
    QPushButton *ESCBtn = nullptr;
    QPushButton *OKBtn = nullptr;
    QSerialPort *BCReader = nullptr;

    // The input form's settings; every dialog of the programs keeps these values.
    bool UseAltKeyboard = false;
    double ValueMin = 0;
    double ValueMax = 0;
    int ValueDecimals = 0;
    QString ValueUnit;
    int DialogLeft = 0;
    int DialogTop = 0;
    QString ReaderPort;
    QString ReaderBuffer;

    // The reader's port settings (section "BCReader", group spBasic), loaded when the reader is switched on.
    TSerialComPort &readerPort() const { return *m_readerPort; }

    bool firstActivationPending() const { return FirstActivation; }
    // The number field's display format as ApplyValueFormat built it (",0.000 mm;-,0.000 mm").
    QString displayFormat() const { return m_displayFormat; }
    // Sets the label's text: a line break of the caller (CR LF) and "<BR>" in any letter case both break
    // the line; nothing else in the text is taken as markup.
    void setDialogText(const QString &text);

    void FormCreate();
    void FormActivate();
    void FormPaint();
    void FormClose();
    bool StrEditKeyDown(QKeyEvent *event);
    void ValEditChange();
    void AuswahllisteDblClick();
    void BCReaderRxChar();
    void ApplyValueFormat();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setClientSize(int width, int height);
    void layoutButtons();
    void keepButtonOffsets();

    bool FirstActivation = true;
    bool m_closed = false;
    bool m_readerConnected = false;
    QString m_readerTried; // the port the reader last tried, so a refused one is not retried at every paint
    std::unique_ptr<TSerialComPort> m_readerPort;
    QString m_displayFormat;
    // Button centres relative to the window's centre: the buttons carry no anchors.
    QPoint m_escOffset;
    QPoint m_okOffset;
};

// The dialog that is open, kept above the message strip; null when none is.
extern TFoEingabe *CurrentInputForm;

bool AskYesNo(const QString &text);
bool AskWarning(const QString &text);
void ShowNotice(const QString &text);

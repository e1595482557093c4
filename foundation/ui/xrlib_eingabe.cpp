/*
 * Modal question, warning and notice dialogs, all built on one tool window, TFoEingabe. AskYesNo,
 * AskWarning and ShowNotice each create a fresh window, set its captions, default button and text,
 * log it, run exec and free it when the unique_ptr goes out of scope. On first show, FormActivate
 * sizes the window around the label and whichever field is visible, keeps the buttons at fixed
 * offsets from the centre and pulls the window onto the screen. Each paint opens the installed
 * on-screen keyboard for a visible field and switches the barcode reader's port on or off by
 * ReaderPort. done() runs FormClose; the destructor runs it only when done has not.
 */
#include "xrlib_eingabe.h"

#include "comport.h"
#include "xrinit.h"
#include "xrlib_file.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_pictures.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSerialPort>

#include <cfloat>
#include <memory>

// Set by FormActivate; FormClose clears it only while it still points at its own window, so an
// older dialog closing does not wipe a newer one's entry.
TFoEingabe *CurrentInputForm = nullptr;

namespace {

// Filled by SetInputKeyboard; every call site checks the std::function first, so with nothing
// installed the fields open no keyboard.
TInputKeyboard g_keyboard;

// The design's minimum outer size is 476 x 120; a tool window's frame takes about 8 x 24 of it.
constexpr int MinClientWidth = 476 - 8;
constexpr int MinClientHeight = 120 - 24;

// A pixel size rather than a point size, so the text keeps the height the 472 x 154 design was
// laid out for.
QFont dialogFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(16);
    return font;
}

// Falls back to 1024 x 768 when there is no primary screen, so centring and clamping always get a
// rectangle.
QRect screenRect()
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1024, 768);
}

// The vector from the client centre to the button's centre. At the design size 472 x 154 the
// centre is (236, 77); OKBtn at 340,113 with 119 x 35 has centre ((340+458)/2, (113+147)/2) =
// (399, 130), so its offset is (163, 53).
QPoint centreOffset(const QWidget *button, const QSize &client)
{
    return button->geometry().center() - QPoint(client.width() / 2, client.height() / 2);
}

} // namespace

// g_keyboard is read afresh at every paint, so an open dialog uses the new callbacks from its next
// repaint on.
void SetInputKeyboard(const TInputKeyboard &keyboard)
{
    g_keyboard = keyboard;
}

// Routes the file helpers' notices to ShowNotice and their delete question to AskYesNo; the "<BR>"
// pieces become line breaks through setDialogText.
void InstallFileDialogs()
{
    TFileDialogs dialogs;
    dialogs.Notice = [](const QString &text) { ShowNotice(text); };
    dialogs.ConfirmDelete = [](const QString &path) {
        return AskYesNo(QStringLiteral("Soll die Datei<BR>") + path +
                        QStringLiteral("<BR>endgültig gelöscht werden?"));
    };
    SetFileDialogs(dialogs);
}

// CustomizeWindowHint with only the title and close hints gives a frame without minimise or
// maximise buttons; the close button rejects like Abbruch.
TFoEingabe::TFoEingabe(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setFont(dialogFont());
    resize(DesignClientWidth, DesignClientHeight);
    setMinimumSize(MinClientWidth, MinClientHeight);
    // Centres the design size on the primary screen; FormActivate later resizes the window and may
    // move it again.
    const QRect screen = screenRect();
    move(screen.x() + (screen.width() - DesignClientWidth) / 2,
         screen.y() + (screen.height() - DesignClientHeight) / 2);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(11, 10);
    Label1->setFont(dialogFont());
    // Texts come from outside (file names, order numbers): never rendered as markup.
    Label1->setTextFormat(Qt::PlainText);
    // Lets the dialog's background show through behind the label.
    Label1->setAttribute(Qt::WA_TranslucentBackground);

    Warnschild = new QLabel(this);
    Warnschild->setObjectName(QStringLiteral("Warnschild"));
    Warnschild->setPixmap(WarningPicture());
    Warnschild->setGeometry(15, 10, 48, 64);
    Warnschild->setAttribute(Qt::WA_TranslucentBackground);
    // Stays hidden unless ask() builds a warning, which shows it and moves Label1 to x 80, clear
    // of the picture.
    Warnschild->hide();

    StrEdit = new QLineEdit(this);
    StrEdit->setObjectName(QStringLiteral("StrEdit"));
    StrEdit->setGeometry(6, 51, 454, 26);
    StrEdit->setFrame(false);
    // Opaque fields: typing repaints the field only, not the dialog and its paint handler.
    StrEdit->setAutoFillBackground(true);
    // Lets eventFilter take Return, Enter and Escape from the line edit before the line edit
    // consumes them.
    StrEdit->installEventFilter(this);

    ValEdit = new QDoubleSpinBox(this);
    ValEdit->setObjectName(QStringLiteral("ValEdit"));
    ValEdit->setGeometry(5, 50, 455, 26);
    ValEdit->setAlignment(Qt::AlignRight);
    ValEdit->setAutoFillBackground(true);
    // Every change reformats the field through ApplyValueFormat, which blocks the spin box's
    // signals so its own setters do not call back here.
    connect(ValEdit, &QDoubleSpinBox::valueChanged, this, [this] { ValEditChange(); });

    Auswahlliste = new QListWidget(this);
    Auswahlliste->setObjectName(QStringLiteral("Auswahlliste"));
    // The three fields overlap near y 50; FormCreate hides all of them, and FormActivate lays out
    // the first visible one in the order StrEdit, ValEdit, Auswahlliste.
    Auswahlliste->setGeometry(5, 50, 456, 51);
    connect(Auswahlliste, &QListWidget::itemDoubleClicked, this, [this] { AuswahllisteDblClick(); });

    ESCBtn = new QPushButton(Translate(QStringLiteral("Abbruch")), this);
    ESCBtn->setObjectName(QStringLiteral("ESCBtn"));
    OKBtn = new QPushButton(Translate(QStringLiteral("OK")), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    ESCBtn->setGeometry(213, 113, 119, 35);
    OKBtn->setGeometry(340, 113, 119, 35);
    ESCBtn->setIcon(CancelIcon());
    OKBtn->setIcon(ConfirmIcon());
    for (QPushButton *button : {ESCBtn, OKBtn}) {
        // The picture stands right of the caption.
        button->setLayoutDirection(Qt::RightToLeft);
        button->setCursor(Qt::PointingHandCursor);
    }
    // Both buttons end in done(), so FormClose runs however the dialog is answered.
    connect(ESCBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Records the offsets while the window still has the design size, so layoutButtons can keep
    // each button at the same place relative to the centre after any resize.
    keepButtonOffsets();

    setTabOrder(ESCBtn, OKBtn);
    setTabOrder(OKBtn, StrEdit);
    setTabOrder(StrEdit, ValEdit);
    setTabOrder(ValEdit, Auswahlliste);

    // COM1, 9600 baud, 8 data bits, no parity, one stop bit, no flow control, DTR and RTS off.
    BCReader = new QSerialPort(this);
    // The port is not opened here; FormPaint opens it once ReaderPort names one.
    m_readerPort = std::make_unique<TSerialComPort>(QStringLiteral("BCReader"), BCReader);
    m_readerPort->StoredProps = spBasic;

    // Hides all fields and arms FirstActivation; a caller that wants a field must show it after
    // construction.
    FormCreate();
}

TFoEingabe::~TFoEingabe()
{
    // Covers a window freed without done(), so the keyboard and the reader port are still
    // released.
    if (!m_closed)
        FormClose();
}

void TFoEingabe::FormCreate()
{
    StrEdit->hide();
    ValEdit->hide();
    Auswahlliste->hide();
    UseAltKeyboard = false;
    FirstActivation = true;
}

void TFoEingabe::setDialogText(const QString &text)
{
    // Two passes: CR LF first becomes "<BR>", then every "<BR>" becomes "\n". Both kinds of break
    // thus end as one newline, and the plain-text label shows anything else literally.
    QString marked = ReplaceAllText(text, QStringLiteral("\r\n"), QStringLiteral("<BR>"));
    Label1->setText(ReplaceAllText(marked, QStringLiteral("<BR>"), QStringLiteral("\n")));
}

void TFoEingabe::keepButtonOffsets()
{
    m_escOffset = centreOffset(ESCBtn, size());
    m_okOffset = centreOffset(OKBtn, size());
}

void TFoEingabe::layoutButtons()
{
    // Example: widened to 600 x 154, the centre is (300, 77) and OK's centre is (463, 130). It is
    // moved to x 463 - 59 = 404 and y 130 - 17 = 113, whose QRect centre is again (463, 130).
    const QPoint centre(width() / 2, height() / 2);
    for (auto [button, offset] : {std::pair{ESCBtn, m_escOffset}, std::pair{OKBtn, m_okOffset}}) {
        const QPoint c = centre + offset;
        // The inverse of QRect::center().
        button->move(c.x() - (button->width() - 1) / 2, c.y() - (button->height() - 1) / 2);
    }
}

void TFoEingabe::setClientSize(int width, int height)
{
    // Clamps to the minimum and places the buttons at once, without waiting for a resize event.
    resize(qMax(width, minimumWidth()), qMax(height, minimumHeight()));
    layoutButtons();
}

void TFoEingabe::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutButtons();
}

void TFoEingabe::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show lays out the window; later shows keep its size and place.
    if (FirstActivation)
        FormActivate();
}

void TFoEingabe::FormActivate()
{
    // Guarded again, so a direct call also runs only once.
    if (!FirstActivation)
        return;
    FirstActivation = false;
    CurrentInputForm = this;

    // Sizes the label to its text before its height sets where the field and the window's bottom
    // go.
    Label1->adjustSize();
    const QRect label = Label1->geometry();

    QWidget *field = nullptr;
    if (StrEdit->isVisibleTo(this))
        field = StrEdit;
    else if (ValEdit->isVisibleTo(this))
        field = ValEdit;
    else if (Auswahlliste->isVisibleTo(this))
        field = Auswahlliste;
    if (field) {
        // The field goes 16 px under the label and the window is the wider of label and field plus
        // 22. With a label at y 10 and 20 high, StrEdit goes to y 46 and the client height becomes
        // 46 + 26 + 100 = 172.
        const int w = qMax(label.width(), field->width()) + 22;
        field->move(field->x(), label.y() + label.height() + 16);
        setClientSize(w, field->y() + field->height() + 100);
    } else {
        // The label never widens the dialog: a line longer than the dialog is clipped.
        setClientSize(qMin(label.width() + 10, width()), label.y() + label.height() + 60);
    }

    // The width the button row needs; with ESCBtn at its design x 213 this is 213 + 119 + 119 + 30
    // = 481.
    const int rowWidth = ESCBtn->x() + ESCBtn->width() + OKBtn->width() + 30;
    if (width() < rowWidth)
        setClientSize(rowWidth, height());

    // In a window too short for the buttons, both are set 10 px above the bottom and their offsets
    // recorded anew, so later resizes keep that placement.
    if (height() < OKBtn->y() + OKBtn->height() + 10) {
        for (QPushButton *button : {ESCBtn, OKBtn})
            button->move(button->x(), height() - button->height() - 10);
        keepButtonOffsets();
    }

    QPoint topLeft = pos();
    // DialogLeft and DialogTop take effect when either is positive; otherwise the centred position
    // stays.
    if (DialogLeft > 0 || DialogTop > 0)
        topLeft = QPoint(DialogLeft, DialogTop);
    const QRect screen = screenRect();
    // The outer size is taken at least as large as the client size, since the frame may not yet be
    // known before the window is shown.
    const QSize outer = frameGeometry().size().expandedTo(size());
    if (topLeft.x() < screen.left())
        topLeft.setX(screen.left());
    if (topLeft.y() < screen.top())
        topLeft.setY(screen.top());
    // Example: on a screen 1024 wide, a window 480 wide asked at x 700 would end at 1180, so x
    // becomes 1024 - 480 = 544.
    if (topLeft.x() + outer.width() > screen.right() + 1)
        topLeft.setX(screen.right() + 1 - outer.width());
    if (topLeft.y() + outer.height() > screen.bottom() + 1)
        topLeft.setY(screen.bottom() + 1 - outer.height());
    move(topLeft);

    update();
    raise();
    activateWindow();
}

void TFoEingabe::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    FormPaint();
}

void TFoEingabe::FormPaint()
{
    // The keyboard is offered at the dialog's left edge, just below its frame.
    const int left = x();
    const int top = y() + frameGeometry().height();
    if (StrEdit->isVisible()) {
        // Runs at every paint; the keyboard unit returns early when its window already serves this
        // field.
        const auto &open = UseAltKeyboard ? g_keyboard.ShowKeyboardAt : g_keyboard.ShowKeyboard;
        if (open)
            open(StrEdit, left, top);
        // The field keeps its text and shows it selected, so the first key replaces it. Deleting the
        // selection and inserting the former text again would double a text that is not wholly selected
        // (a scan the reader just put in); the net effect is kept instead.
        if (StrEdit->selectedText() != StrEdit->text())
            StrEdit->selectAll();
    }
    if (ValEdit->isVisible()) {
        const auto &open = UseAltKeyboard ? g_keyboard.ShowKeyboardAt : g_keyboard.ShowKeyboard;
        if (open)
            open(ValEdit, left, top);
        // The number field takes the focus so typed and sent keys reach it.
        if (!ValEdit->hasFocus())
            ValEdit->setFocus();
    }
    // A named port is tried once per name: m_readerTried stops a refused port from being retried
    // at every paint, and naming another port tries again. An empty name disconnects and closes
    // the port and forgets the tried name.
    if (!ReaderPort.isEmpty()) {
        if ((!m_readerConnected || BCReader->portName() != ReaderPort) && m_readerTried != ReaderPort) {
            m_readerTried = ReaderPort;
            BCReader->close();
            m_readerConnected = false;
            try {
                // Loading the settings can throw EComPortError, and a failed open is reported by
                // errorText; both are only logged under "COM", and the dialog goes on without a
                // reader.
                LoadComPortSettings(*m_readerPort);
                m_readerPort->logNotApplied();
                if (m_readerPort->open(ReaderPort)) {
                    // UniqueConnection keeps a reopened port from calling the handler twice per
                    // chunk.
                    connect(BCReader, &QSerialPort::readyRead, this, &TFoEingabe::BCReaderRxChar,
                            Qt::UniqueConnection);
                    m_readerConnected = true;
                } else {
                    WriteLog(QStringLiteral("COM"),
                             ReaderPort + QStringLiteral(": ") + m_readerPort->errorText());
                }
            } catch (const EComPortError &error) {
                WriteLog(QStringLiteral("COM"), error.text());
            }
        }
    } else if (m_readerConnected || BCReader->isOpen()) {
        disconnect(BCReader, &QSerialPort::readyRead, this, &TFoEingabe::BCReaderRxChar);
        BCReader->close();
        m_readerConnected = false;
        m_readerTried.clear();
    }
    // Only while the dialog is first painted: a repaint in the middle of a scan keeps what came in.
    if (!m_readerConnected)
        ReaderBuffer.clear();
}

void TFoEingabe::BCReaderRxChar()
{
    // Bytes come in pieces and are collected as Latin-1 until a CR LF arrives. Example: "47" and
    // then "11\r\n" make a first call return early and the second set "4711". The CR LF is cut
    // out, and the buffer's text becomes the field's text.
    ReaderBuffer += QString::fromLatin1(BCReader->readAll());
    const int end = ReaderBuffer.indexOf(QStringLiteral("\r\n"));
    if (end < 0)
        return;
    ReaderBuffer.remove(end, 2);
    StrEdit->setText(ReaderBuffer);
    ReaderBuffer.clear();
    DelayMs(500);
    // OK is clicked only when the program is not closing and the dialog is still on screen.
    if (!ProgramClosing && isVisible())
        OKBtn->click();
}

void TFoEingabe::ValEditChange()
{
    ApplyValueFormat();
}

void TFoEingabe::ApplyValueFormat()
{
    const QString unit = ValueUnit;
    // Builds the display format for 0 to 6 decimals; for example, 0 decimals and unit "V" give ",0
    // V;-,0 V". Any other count clears the format.
    if (ValueDecimals >= 0 && ValueDecimals <= 6) {
        const QString digits = ValueDecimals == 0
                                   ? QStringLiteral(",0")
                                   : QStringLiteral(",0.") + QString(ValueDecimals, QLatin1Char('0'));
        m_displayFormat =
            digits + QLatin1Char(' ') + unit + QStringLiteral(";-") + digits + QLatin1Char(' ') + unit;
    } else {
        m_displayFormat.clear();
    }
    // Keeps the setters below from firing valueChanged and coming back into this method.
    const QSignalBlocker block(ValEdit);
    // The number is read and shown with the decimal separator the settings chose, not the locale's:
    // "1,5" is one and a half where the station writes its numbers so.
    QLocale numbers =
        DecimalSeparator() == QLatin1Char(',') ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    // The field's change handler comes here at every key: each of these setters writes the text anew
    // (a "1," being typed would become "1,0"), so only what differs is set.
    if (ValEdit->locale() != numbers)
        ValEdit->setLocale(numbers);
    // The spin box itself always gets 0 to 6 decimals: -1 becomes 0 and 9 becomes 6, even when the
    // format string was cleared.
    const int decimals = qBound(0, ValueDecimals, 6);
    if (ValEdit->decimals() != decimals)
        ValEdit->setDecimals(decimals);
    const QString suffix = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
    if (ValEdit->suffix() != suffix)
        ValEdit->setSuffix(suffix);
    // Equal limits of 0 mean no limit, as in the number editors the design was made with.
    const bool unlimited = ValueMin == 0 && ValueMax == 0;
    const double lowest = unlimited ? -DBL_MAX : ValueMin;
    const double highest = unlimited ? DBL_MAX : ValueMax;
    // Unlimited means the full double range; limited sets only a bound that differs, like the
    // other setters above.
    if (unlimited && (ValEdit->minimum() != lowest || ValEdit->maximum() != highest)) {
        ValEdit->setRange(lowest, highest);
    } else if (!unlimited) {
        if (ValEdit->maximum() != highest)
            ValEdit->setMaximum(highest);
        if (ValEdit->minimum() != lowest)
            ValEdit->setMinimum(lowest);
    }
}

void TFoEingabe::AuswahllisteDblClick()
{
    // A double-click answers the dialog as OK does.
    accept();
}

bool TFoEingabe::StrEditKeyDown(QKeyEvent *event)
{
    // True for the keys the line edit must not keep; eventFilter hands them to the dialog instead.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool TFoEingabe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == StrEdit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (StrEditKeyDown(key)) {
            // Kept from the field, still answered by the default and the cancel button.
            QDialog::keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFoEingabe::keyPressEvent(QKeyEvent *event)
{
    // Passes keys on unchanged: Enter presses the default button and Escape rejects.
    QDialog::keyPressEvent(event);
}

void TFoEingabe::FormClose()
{
    m_closed = true;
    // Closes the on-screen keyboard through the installed callback, if there is one.
    if (g_keyboard.CloseKeyboard)
        g_keyboard.CloseKeyboard();
    // The reader is disconnected before closing, so no late readyRead can click OK on a closed
    // dialog.
    disconnect(BCReader, &QSerialPort::readyRead, this, &TFoEingabe::BCReaderRxChar);
    BCReader->close();
    m_readerConnected = false;
    if (CurrentInputForm == this)
        CurrentInputForm = nullptr;
}

void TFoEingabe::done(int result)
{
    // Runs before QDialog::done, so the keyboard and the port are released before exec returns.
    FormClose();
    QDialog::done(result);
}

namespace {

enum class TQuestion
{
    YesNo,
    Warning
};

bool ask(TQuestion kind, const QString &text)
{
    // Handles pending events before the window is built; the call after exec does the same once it
    // has closed.
    QCoreApplication::processEvents();
    auto dialog = std::make_unique<TFoEingabe>();
    const QString caption =
        Translate(kind == TQuestion::YesNo ? QStringLiteral("Frage") : QStringLiteral("Achtung"));
    dialog->setWindowTitle(caption);
    dialog->ESCBtn->setText(Translate(QStringLiteral("&Nein")));
    dialog->OKBtn->setText(Translate(QStringLiteral("&Ja")));
    QPushButton *focused = nullptr;
    // A question makes Ja the default and focused, so Enter answers yes. A warning makes Nein the
    // default and focused, so Enter answers no.
    if (kind == TQuestion::YesNo) {
        dialog->ESCBtn->setDefault(false);
        dialog->OKBtn->setDefault(true);
        dialog->setDialogText(text);
        focused = dialog->OKBtn;
    } else {
        dialog->OKBtn->setDefault(false);
        dialog->ESCBtn->setDefault(true);
        dialog->setDialogText(text);
        dialog->Label1->move(80, dialog->Label1->y());
        dialog->Warnschild->show();
        focused = dialog->ESCBtn;
    }
    focused->setFocus();
    // Logs the caption and the text as the caller gave them, before any line-break replacement.
    WriteLog(QStringLiteral("DLG"), caption + QLatin1Char(' ') + text);
    // True only when the dialog was accepted: OK, a double-click or a scan; the title bar's close
    // button and Escape give false.
    const bool yes = dialog->exec() == QDialog::Accepted;
    QCoreApplication::processEvents();
    return yes;
}

} // namespace

bool AskYesNo(const QString &text)
{
    return ask(TQuestion::YesNo, text);
}

bool AskWarning(const QString &text)
{
    return ask(TQuestion::Warning, text);
}

// A one-button notice: Abbruch is hidden, and the result of exec is not used.
void ShowNotice(const QString &text)
{
    auto dialog = std::make_unique<TFoEingabe>();
    const QString caption = Translate(QStringLiteral("Hinweis"));
    dialog->setWindowTitle(caption);
    dialog->ESCBtn->hide();
    dialog->ESCBtn->setDefault(false);
    dialog->OKBtn->setDefault(true);
    dialog->OKBtn->setText(Translate(QStringLiteral("&Weiter")));
    dialog->setDialogText(text);
    dialog->OKBtn->setFocus();
    WriteLog(QStringLiteral("DLG"), caption + QLatin1Char(' ') + text);
    dialog->exec();
    QCoreApplication::processEvents();
}

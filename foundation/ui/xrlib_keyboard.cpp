/*
 * An on-screen keyboard. TKeyboard reads a layout file of rows and keys, spreads the keys over its
 * area, paints them and turns a click on a key into key events sent to its linked field. TFoKb is
 * the frameless, stay-on-top window around it, with an optional hint strip, and it acts on Esc,
 * Enter and Backspace for the field's dialog. openKeyboard builds one such window per field, sizes
 * it from the ini, places it near the given point and keeps it in KbForm. CloseKeyboard hides that
 * window and frees it later, and opening another first closes it. InstallKeyboard hands these
 * entry points to the input dialogs.
 */
#include "xrlib_keyboard.h"

#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <utility>

// A QPointer, so it turns null when the window is destroyed, for example together with the dialog
// that parents it.
QPointer<TFoKb> KbForm;

namespace {

// Where the number of a spin box's text ends: in front of its unit.
int numberEnd(QAbstractSpinBox *spin, QLineEdit *edit)
{
    QString suffix;
    if (auto *d = qobject_cast<QDoubleSpinBox *>(spin))
        suffix = d->suffix();
    else if (auto *n = qobject_cast<QSpinBox *>(spin))
        suffix = n->suffix();
    return int(qMax<qsizetype>(0, edit->text().size() - suffix.size()));
}

} // namespace

namespace {

// A margin around the key area; between neighbours it is split half to each key, so keys stand 3
// px apart.
constexpr int KeyGap = 3;

// "-" leaves a level empty. "#" followed by a decimal 1 to 65535 gives that character, so "#65"
// gives "A". Any other token, "#" alone or "#x", is taken literally.
QString decodeValue(const QString &token)
{
    if (token == QLatin1String("-"))
        return QString();
    if (token.size() > 1 && token.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int code = token.mid(1).toInt(&ok);
        if (ok && code > 0 && code <= 0xFFFF)
            return QString(QChar(code));
    }
    return token;
}

QRect screenRect()
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1024, 768);
}

} // namespace

TKeyboard::TKeyboard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("KB"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCursor(Qt::PointingHandCursor);
    // Clicks never take the focus from the field being typed into.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xD4, 0xD0, 0xC8));
    setPalette(pal);
    resize(DesignWidth, DesignHeight);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(16);
    f.setBold(true);
    setFont(f);
}

// Format: blank lines and lines starting with "#" are skipped; "ROW" starts the next row; "KEY
// kind width v0 [v1 [v2]]" adds a key, where kind is 0 to 7, width is above 0 and at least one
// value is given. The first word may be in any case. Example: "KEY 0 1.5 q Q @" makes a kind-0 key
// 1.5 units wide with normal, shift and alt gr values. A KEY before any ROW, or any other line,
// fails with the line number.
bool TKeyboard::LoadFromFile(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("File %1 not found!").arg(fileName);
        return false;
    }
    QVector<TKeyboardKey> keys;
    int row = -1;
    int lineNumber = 0;
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &raw : lines) {
        ++lineNumber;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList tokens = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const QString word = tokens.first().toUpper();
        if (word == QLatin1String("ROW")) {
            ++row;
            continue;
        }
        bool kindOk = false, widthOk = false;
        const int kind = tokens.size() >= 4 ? tokens[1].toInt(&kindOk) : -1;
        const double width = tokens.size() >= 4 ? tokens[2].toDouble(&widthOk) : 0;
        if (word != QLatin1String("KEY") || row < 0 || !kindOk || kind < 0 || kind > 7 || !widthOk ||
            width <= 0) {
            if (error)
                *error = QStringLiteral("%1: line %2 is no key").arg(fileName).arg(lineNumber);
            return false;
        }
        TKeyboardKey key;
        key.Kind = TKeyKind(kind);
        key.Width = width;
        key.Row = row;
        for (int level = 0; level < 3 && 3 + level < tokens.size(); ++level)
            key.Values[level] = decodeValue(tokens[3 + level]);
        keys.append(key);
    }
    // Keys are replaced only after the whole file parsed, so a failed load keeps the old layout.
    // Latches and the pressed key are reset with the new layout.
    m_keys = keys;
    m_rows = row + 1;
    m_shift = m_caps = m_altGr = false;
    m_pressed = -1;
    layoutKeys();
    update();
    return true;
}

// The widest row sets the unit. Example: an area 600 wide whose widest row holds 15 units gives 40
// px per unit, so a 1.5 key is 60 px. Keys are placed left to right in file order, and shorter
// rows leave room on the right. With no rows or no width the old rectangles stay.
void TKeyboard::layoutKeys()
{
    QVector<double> rowUnits(m_rows, 0.0);
    for (const TKeyboardKey &k : m_keys)
        rowUnits[k.Row] += k.Width;
    double maxUnits = 0;
    for (double u : rowUnits)
        maxUnits = qMax(maxUnits, u);
    if (m_rows == 0 || maxUnits <= 0)
        return;
    const QRectF area = QRectF(contentsRect()).adjusted(KeyGap, KeyGap, -KeyGap, -KeyGap);
    const double unit = area.width() / maxUnits;
    const double rowHeight = area.height() / m_rows;
    QVector<double> x(m_rows, area.left());
    for (TKeyboardKey &k : m_keys) {
        const double w = k.Width * unit;
        k.Rect = QRectF(x[k.Row], area.top() + k.Row * rowHeight, w, rowHeight)
                     .adjusted(KeyGap / 2.0, KeyGap / 2.0, -KeyGap / 2.0, -KeyGap / 2.0);
        x[k.Row] += w;
    }
}

void TKeyboard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutKeys();
}

TKeyLevel TKeyboard::level() const
{
    // Alt gr takes precedence over shift.
    if (m_altGr)
        return TKeyLevel::AltGr;
    return m_shift ? TKeyLevel::Shift : TKeyLevel::Normal;
}

QString TKeyboard::caption(const TKeyboardKey &key, TKeyLevel lvl) const
{
    // Other kinds always show their first value. A single character is shown in upper case, so "a"
    // at the normal level reads "A"; longer values are shown as written.
    if (key.Kind != TKeyKind::Character)
        return key.Values[0];
    QString value = key.Values[int(lvl)];
    // Caps lock gives the capital of a letter key, as on the keyboard it copies.
    if (lvl == TKeyLevel::Normal && m_caps && !m_shift && value.size() == 1 && value[0].isLetter())
        value = key.Values[int(TKeyLevel::Shift)];
    return value.size() == 1 ? QString(value[0].toUpper()) : value;
}

int TKeyboard::findKeyByCaption(const QString &text) const
{
    // Compares with the captions at the current level, which are upper case for single characters;
    // the first matching character key wins.
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].Kind == TKeyKind::Character && caption(m_keys[i], level()) == text)
            return i;
    return -1;
}

QRect TKeyboard::keyRect(int index) const
{
    if (index < 0 || index >= m_keys.size())
        return QRect();
    return m_keys[index].Rect.toAlignedRect();
}

int TKeyboard::keyAt(const QPointF &point) const
{
    for (int i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].Rect.contains(point))
            return i;
    return -1;
}

void TKeyboard::sendKey(int key, const QString &text)
{
    // The press may destroy the field; the release is sent only if the guarded link still points
    // at it.
    QWidget *target = m_linked;
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    if (m_linked)
        QCoreApplication::sendEvent(m_linked, &release);
}

void TKeyboard::typeText(const QString &text)
{
    if (text.isEmpty())
        return;
    // A number field with a unit takes no key behind the unit: the caret goes in front of it.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(m_linked.data())) {
        QLineEdit *edit = spin->findChild<QLineEdit *>();
        // The first key typed into an untouched number field selects the number so the key
        // replaces it. Later keys never land behind the unit: the caret is pulled back in front of
        // it.
        if (std::exchange(m_numberUntouched, false))
            spin->selectAll(); // the number without its unit
        else if (edit && !edit->hasSelectedText() && edit->cursorPosition() > numberEnd(spin, edit))
            edit->setCursorPosition(numberEnd(spin, edit));
    }
    const QChar c = text[0];
    // An ASCII character's upper-case code is its Qt key code, so "a" is sent as Qt::Key_A with
    // text "a"; other characters go as Key_unknown and carry only their text.
    const int key = c.toUpper().unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
    sendKey(key, text);
}

void TKeyboard::pressKey(int index)
{
    if (index < 0 || index >= m_keys.size())
        return;
    // Every pressed key beeps, modifiers included.
    QApplication::beep();
    const TKeyboardKey key = m_keys[index];
    switch (key.Kind) {
    case TKeyKind::Character: {
        QString value = key.Values[int(level())];
        // Caps lock only applies at the normal level, as in caption, so shift or alt gr override
        // it.
        if (level() == TKeyLevel::Normal && m_caps && value.size() == 1 && value[0].isLetter())
            value = key.Values[int(TKeyLevel::Shift)];
        typeText(value);
        // Shift and alt gr hold for one character, caps lock until pressed again.
        m_shift = false;
        m_altGr = false;
        break;
    }
    case TKeyKind::Shift:
        m_shift = !m_shift;
        m_altGr = false;
        break;
    case TKeyKind::CapsLock:
        m_caps = !m_caps;
        break;
    case TKeyKind::AltGr:
        m_altGr = !m_altGr;
        m_shift = false;
        break;
    case TKeyKind::Tab:
        sendKey(Qt::Key_Tab, QStringLiteral("\t"));
        break;
    case TKeyKind::Esc:
    case TKeyKind::Enter:
    case TKeyKind::Backspace:
        break; // the window acts on these
    }
    update();
    // Sent for every key kind; TFoKb acts only on Esc, Enter and Backspace.
    emit KbKey(int(key.Kind));
}

void TKeyboard::mousePressEvent(QMouseEvent *event)
{
    // A key fires only if the release lands on the key that was pressed, so sliding off cancels
    // it.
    m_pressed = keyAt(event->position());
    update();
}

void TKeyboard::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    if (pressed >= 0 && keyAt(event->position()) == pressed)
        pressKey(pressed); // may end the window's use: nothing of this object is touched after it
}

void TKeyboard::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TKeyLevel lvl = level();
    for (int i = 0; i < m_keys.size(); ++i) {
        const TKeyboardKey &k = m_keys[i];
        // A latched modifier gets its own face colour, and the pressed key is drawn red with white
        // text.
        const bool latched = (k.Kind == TKeyKind::Shift && m_shift) ||
                             (k.Kind == TKeyKind::CapsLock && m_caps) ||
                             (k.Kind == TKeyKind::AltGr && m_altGr);
        QColor face = i == m_pressed ? QColor(Qt::red)
                      : latched      ? QColor(0xFF, 0xE0, 0x80)
                                     : QColor(Qt::white);
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
        p.setBrush(face);
        p.drawRoundedRect(k.Rect, 4, 4);
        QString text = caption(k, lvl);
        // A key without a value at this level shows its normal caption; a space caption is left
        // undrawn.
        if (text.isEmpty())
            text = caption(k, TKeyLevel::Normal);
        if (text == QLatin1String(" "))
            continue;
        p.setPen(i == m_pressed ? Qt::white : Qt::black);
        p.drawText(k.Rect, Qt::AlignCenter, text);
    }
}

TFoKb::TFoKb(QWidget *parent)
    // A window of the dialog it types into: a modal dialog blocks every other window, and this one
    // must stay usable above it. It never takes the focus from the field it types into.
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("TFoKb"));
    // Showing the window does not activate it, so the dialog keeps its active state.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x00, 0xFF));
    setPalette(pal);
    // The 2 px margins leave a rim of the window's colour around the hint and the keys.
    setContentsMargins(2, 2, 2, 2);
    resize(DesignClientWidth, DesignClientHeight);

    Hinweis = new QLabel(QStringLiteral(" Hinweis"), this);
    Hinweis->setObjectName(QStringLiteral("Hinweis"));
    Hinweis->setFrameStyle(QFrame::Box | QFrame::Plain);
    Hinweis->setAutoFillBackground(true);
    QPalette hintPal = Hinweis->palette();
    hintPal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    hintPal.setColor(QPalette::WindowText, Qt::black);
    Hinweis->setPalette(hintPal);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(16);
    f.setBold(true);
    Hinweis->setFont(f);
    Hinweis->setGeometry(0, 0, DesignClientWidth, HintHeight);

    KB = new TKeyboard(this);
    // SetKeyboardHint later moves the keys under the hint strip or to the top.
    KB->move(0, 26);
    connect(KB, &TKeyboard::KbKey, this, &TFoKb::KbKey);
}

void TFoKb::SetKeyboardHint(const QString &text)
{
    const QString hint = text.trimmed();
    // Without a hint the strip is hidden and the window shrinks to the keys plus 4 px, a 2 px rim
    // at top and bottom. With one, the strip sits on top and the height becomes HintHeight + keys
    // + 4.
    if (hint.isEmpty()) {
        Hinweis->hide();
        Hinweis->clear();
        KB->move(2, 2);
        resize(width(), KB->height() + 4);
    } else {
        Hinweis->setText(QLatin1Char(' ') + hint);
        Hinweis->setGeometry(2, 2, width() - 4, HintHeight);
        Hinweis->show();
        KB->move(2, HintHeight + 2);
        resize(width(), HintHeight + KB->height() + 4);
    }
}

bool TFoKb::FormShow()
{
    QString error;
    // The layout is read anew at each opening; an error is shown and openKeyboard discards the
    // window.
    if (!KB->LoadFromFile(LayoutFile, &error)) {
        ShowError(error);
        return false;
    }
    // The keys fill the rest of the window below their y, with a 2 px rim.
    KB->resize(width() - 4, height() - KB->y() - 2);
    Hinweis->resize(width() - 4, HintHeight);
    KB->setEnabled(true);
    return true;
}

void TFoKb::KbKey(int kind)
{
    switch (TKeyKind(kind)) {
    case TKeyKind::Esc:
        CancelKeyboardInput();
        break;
    case TKeyKind::Enter:
        AcceptKeyboardInput();
        break;
    case TKeyKind::Backspace:
        DeleteLastChar();
        break;
    default:
        break;
    }
}

namespace {

QAbstractButton *ownerButton(QWidget *control, const char *name)
{
    if (!control)
        return nullptr;
    // Finds the button by object name anywhere in the field's top-level window, so any window with
    // buttons named OKBtn and ESCBtn works.
    return control->window()->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

} // namespace

void TFoKb::AcceptKeyboardInput()
{
    // Clicking OK can end the dialog that parents this window and destroy it; the guard keeps any
    // member from being touched afterwards.
    QPointer<TFoKb> self(this);
    if (QAbstractButton *ok = ownerButton(KB->linkedControl(), "OKBtn"))
        ok->click();
    if (!self)
        return;
    KB->setLinkedControl(nullptr);
    CloseKeyboard();
}

void TFoKb::CancelKeyboardInput()
{
    QPointer<TFoKb> self(this);
    QPointer<QWidget> control = KB->linkedControl();
    if (QAbstractButton *esc = ownerButton(control, "ESCBtn"))
        esc->click();
    // The field is cleared after the cancel click, and only if it still exists.
    if (control) {
        if (auto *edit = qobject_cast<QLineEdit *>(control.data()))
            edit->clear();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(control.data()))
            spin->clear();
    }
    if (self)
        CloseKeyboard();
}

void TFoKb::DeleteLastChar()
{
    QWidget *control = KB->linkedControl();
    if (!control)
        return;
    // A line edit loses its last character directly, and End then puts the caret at the end.
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        QString text = edit->text();
        if (!text.isEmpty())
            text.chop(1);
        edit->setText(text);
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &end);
        return;
    }
    // A spin box shows its text in an editor of its own: the caret goes to the end of the number, in
    // front of the unit, and takes the last digit with it.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(control)) {
        KB->noteNumberTouched();
        if (QLineEdit *edit = spin->findChild<QLineEdit *>())
            edit->setCursorPosition(numberEnd(spin, edit));
    }
    // The Backspace event goes to the spin box itself.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &press);
}

void TFoKb::FormKeyPress(QChar character)
{
    const QChar c = character.toUpper();
    // Codes 8, 13 and 27 stand for Backspace, Enter and Escape.
    if (c == QChar(8)) {
        DeleteLastChar();
        return;
    }
    if (c == QChar(13)) {
        AcceptKeyboardInput();
        return;
    }
    if (c == QChar(27)) {
        CancelKeyboardInput();
        return;
    }
    // Other characters press the layout key whose caption they match, so the field gets the key's
    // value at the current level, not the character typed; characters the layout lacks are
    // dropped.
    const int index = KB->findKeyByCaption(QString(c));
    if (index >= 0)
        KB->pressKey(index);
}

void TFoKb::keyPressEvent(QKeyEvent *event)
{
    QChar c;
    switch (event->key()) {
    case Qt::Key_Backspace:
        c = QChar(8);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        c = QChar(13);
        break;
    case Qt::Key_Escape:
        c = QChar(27);
        break;
    default:
        if (!event->text().isEmpty())
            c = event->text().at(0);
    }
    // Keys without text pass to the default handler.
    if (c.isNull()) {
        QWidget::keyPressEvent(event);
        return;
    }
    FormKeyPress(c);
}

namespace {

void openKeyboard(QWidget *control, int x, int y, const QString &hint, const QString &layout,
                  bool nearScreenEdges)
{
    // Does nothing when the keyboard is switched off, no layout is named or there is no field.
    if (!KeyboardEnabled || layout.isEmpty() || !control)
        return;
    const QString file = Resourcepath + QLatin1Char('/') + layout;
    // The dialog asks for its keyboard at every repaint, and showing the keyboard repaints the dialog:
    // the window that already serves this field stays as it is.
    if (KbForm && KbForm->isVisible() && KbForm->KB->linkedControl() == control && KbForm->LayoutFile == file)
        return;
    // Only one keyboard window exists: the previous one is closed first.
    CloseKeyboard();

    // Parented to the field's window, so it is destroyed with that dialog and stays usable above
    // it.
    auto *form = new TFoKb(control->window());
    KbForm = form;
    form->LayoutFile = file;
    // Size from section "KeyboardLayouts", keys "<layout>.breite" and "<layout>.hoehe", defaulting
    // to the keyboard's own size.
    const int width = IniReadInteger(QStringLiteral("KeyboardLayouts"), layout + QStringLiteral(".breite"),
                                     form->KB->width());
    const int height = IniReadInteger(QStringLiteral("KeyboardLayouts"), layout + QStringLiteral(".hoehe"),
                                      form->KB->height());
    form->resize(width, height);
    form->KB->resize(width - 4, height - 4);

    const QRect screen = screenRect();
    int top = y + 2;
    int left = x;
    // Near the edges the window goes above the field when it would pass the bottom, never above 0,
    // and moves left to fit the right edge. Example: screen 768 high, y 600, window 250 high,
    // field 26 high: 852 > 768, so top = 600 - 250 - 26 - 2 = 322. The other mode only flips
    // above.
    if (nearScreenEdges) {
        if (screen.height() < y + 2 + form->height())
            top = y - form->height() - control->height() - 2;
        if (top < 0)
            top = 0;
        if (screen.width() < x + form->width())
            left = screen.width() - form->width();
    } else if (screen.height() < y + 2 + form->height()) {
        top = y - form->height() - 2;
    }
    form->move(left, top);

    form->KB->setLinkedControl(control);
    form->SetKeyboardHint(hint);
    // A layout that fails to load leaves no window behind.
    if (!form->FormShow()) {
        KbForm = nullptr;
        form->deleteLater();
        return;
    }
    form->show();
    form->raise();
}

} // namespace

void ShowKeyboard(QWidget *control, int x, int y, const QString &hint)
{
    openKeyboard(control, x, y, hint, MainKeyboardLayout, true);
}

void ShowKeyboardAt(QWidget *control, int x, int y, const QString &hint)
{
    openKeyboard(control, x, y, hint, AltKeyboardLayout, false);
}

void CloseKeyboard()
{
    // Returns early when switched off, since no window was opened then.
    if (!KeyboardEnabled)
        return;
    if (TFoKb *form = KbForm) {
        // KbForm is cleared first, so a call made while this runs finds no window; the link is cut
        // so no more keys reach the field.
        KbForm = nullptr;
        form->KB->setLinkedControl(nullptr);
        form->hide();
        // Freed once the event that closed it is done: Enter and Esc close the keyboard from inside its
        // own key handler.
        form->deleteLater();
    }
}

void InstallKeyboard()
{
    TInputKeyboard keyboard;
    // The dialogs call these without a hint argument.
    keyboard.ShowKeyboard = [](QWidget *field, int left, int top) { ShowKeyboard(field, left, top); };
    keyboard.ShowKeyboardAt = [](QWidget *field, int left, int top) { ShowKeyboardAt(field, left, top); };
    keyboard.CloseKeyboard = [] { CloseKeyboard(); };
    SetInputKeyboard(keyboard);
}

#pragma once

// The on-screen keyboard for touch operation: a borderless window that opens next to an input field and
// types into it. TKeyboard draws the keys of a layout file, keeps the shift, caps-lock and alt-gr levels
// and delivers character keys to its linked control; TFoKb is the window around it.
//
// Layout files (under Resourcepath, named by the layout name) are UTF-8 text of our own:
//   # a comment               lines starting with "#" and empty lines are skipped
//   ROW                        starts the next row of keys
//   KEY <kind> <width> <normal> [<shift> [<altgr>]]
// kind: 0 character, 1 shift, 2 caps lock, 3 Esc, 4 alt gr, 5 Enter, 6 tab, 7 backspace; width in key units
// (a decimal point allowed); for a character key the values it types at the three levels, for the other
// kinds the caption. A value is one character, "#" and a decimal code ("#32" blank, "#35" the "#" itself,
// "#45" the "-"), or "-" for none.
//
// The keyboard is off in all three programs: start-up clears KeyboardEnabled and both layout names.

#include <QFrame>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <array>

class QLabel;

enum class TKeyKind
{
    Character = 0,
    Shift = 1,
    CapsLock = 2,
    Esc = 3,
    AltGr = 4,
    Enter = 5,
    Tab = 6,
    Backspace = 7,
};
enum class TKeyLevel
{
    Normal = 0,
    Shift = 1,
    AltGr = 2,
};

struct TKeyboardKey
{
    TKeyKind Kind = TKeyKind::Character;
    double Width = 1.0;
    std::array<QString, 3> Values; // per level; for the other kinds Values[0] is the caption
    int Row = 0;
    QRectF Rect; // in the component, set by the layout
};

class TKeyboard final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int DesignWidth = 621;
    static constexpr int DesignHeight = 228;

    explicit TKeyboard(QWidget *parent = nullptr);

    // Loads a layout file; false with "File <name> not found!" (or what is wrong in it) in error.
    bool LoadFromFile(const QString &fileName, QString *error = nullptr);

    void setLinkedControl(QWidget *control)
    {
        m_linked = control;
        m_numberUntouched = true;
    }
    QWidget *linkedControl() const { return m_linked; }
    // A backspace took a digit: the next key goes where the caret stands.
    void noteNumberTouched() { m_numberUntouched = false; }

    TKeyLevel level() const;
    bool shiftOn() const { return m_shift; }
    bool capsOn() const { return m_caps; }
    bool altGrOn() const { return m_altGr; }

    const QVector<TKeyboardKey> &keys() const { return m_keys; }
    // The caption a key shows at a level: letters in capitals, as printed on a real key.
    QString caption(const TKeyboardKey &key, TKeyLevel level) const;
    // The first key whose caption at the current level is the text; -1 when none is.
    int findKeyByCaption(const QString &text) const;
    // The key's place in the component, for a touch or a click.
    QRect keyRect(int index) const;
    // Presses a key as if it had been touched.
    void pressKey(int index);

signals:
    // Every pressed key, after the component has handled the kinds it handles itself.
    void KbKey(int kind);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutKeys();
    int keyAt(const QPointF &point) const;
    void typeText(const QString &text);
    void sendKey(int key, const QString &text);

    QVector<TKeyboardKey> m_keys;
    int m_rows = 0;
    QPointer<QWidget> m_linked;
    bool m_shift = false;
    bool m_caps = false;
    bool m_altGr = false;
    int m_pressed = -1;
    // The number field still shows the value it opened with: the first key replaces it, as the text
    // field's first key replaces its selected text.
    bool m_numberUntouched = true;
};

class TFoKb final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DesignClientWidth = 604;
    static constexpr int DesignClientHeight = 255;
    static constexpr int HintHeight = 24;

    explicit TFoKb(QWidget *parent = nullptr);

    QLabel *Hinweis = nullptr;
    TKeyboard *KB = nullptr;
    QString LayoutFile;

    // Loads the layout and fits the keyboard into the window; false when the layout file is missing.
    bool FormShow();
    void FormKeyPress(QChar character);
    void KbKey(int kind);
    void SetKeyboardHint(const QString &text);
    void AcceptKeyboardInput();
    void CancelKeyboardInput();
    void DeleteLastChar();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The one keyboard window; null while none is open.
extern QPointer<TFoKb> KbForm;

void ShowKeyboard(QWidget *control, int x, int y, const QString &hint = QString());
void ShowKeyboardAt(QWidget *control, int x, int y, const QString &hint = QString());
void CloseKeyboard();

// Lets the input fields of the question dialogs open this keyboard.
void InstallKeyboard();

#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>

// Material icons, by their code point in the Material Icons font.
enum class Icon : char16_t {
    Add = 0xe145,
    AddCircle = 0xe147,
    ArrowBack = 0xe5c4,
    BrokenImage = 0xe3ad,
    Check = 0xe5ca,
    CheckCircle = 0xe86c,
    Close = 0xe5cd,
    Delete = 0xe872,
    DeleteOutline = 0xe92e,
    DragHandle = 0xe25d,
    DragIndicator = 0xe945,
    Error = 0xe000,
    ErrorOutline = 0xe001,
    Flame = 0xef55, // local_fire_department
    Image = 0xe3f4,
    Info = 0xe88e,
    InfoOutline = 0xe88f,
    RadioUnchecked = 0xe836,
    Refresh = 0xe5d5,
    ReportProblem = 0xe8b2,
    ReportProblemOutline = 0xf052, // report_gmailerrorred, the outlined sign
    Search = 0xe8b6,
    Warning = 0xe002,
    CheckCircleOutline = 0xe92d,
    ChevronRight = 0xe5cc,
    GraphicEq = 0xe1b8,
    OpenInBrowser = 0xe89d,
    OpenInNew = 0xe89e,
    PersonAdd = 0xe7fe,
    SettingsInputAntenna = 0xe8bf,
    Tune = 0xe429,
};

// The Material icon font, loaded once from the program's assets (or the system's copy).
class IconFont {
public:
    // Loads the font on first use; false when no copy could be found. Safe from any thread.
    static bool ensureLoaded();
    static QString family();
    static QFont font(qreal pixelSize);
    static QString text(Icon icon) { return QString(QChar(char16_t(icon))); }
    // An icon drawn in one colour; sized for every device pixel ratio it is asked for.
    static QIcon icon(Icon icon, const QColor& color);
    static QPixmap pixmap(Icon icon, const QColor& color, int logicalSize, qreal dpr = 1.0);
    // Where the font is searched, first match wins.
    static QStringList searchPaths();
};

// A label showing one icon glyph at a size relative to the surrounding font.
class IconLabel : public QLabel {
    Q_OBJECT
public:
    explicit IconLabel(Icon icon, const QColor& color, qreal sizeInEm = 1.4,
                       QWidget* parent = nullptr);
    void setIcon(Icon icon);
    void setColor(const QColor& color);
    Icon iconGlyph() const { return m_icon; }
    QColor color() const { return m_color; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    Icon m_icon;
    QColor m_color;
    qreal m_sizeInEm;
};

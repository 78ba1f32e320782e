/*
 * Turns symbol names into characters of the icon font by looking them up in one constant hash.
 * glyph() gives the character to draw and font() the font it must be drawn with, since a private
 * use character has no agreed picture in other fonts; materialName() gives the icon's own name.
 * The hash is built on first use and only read afterwards, so the lookups share no changing state.
 */
#include "platform/ui/Symbols.hpp"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <utility>

namespace veltrin::platform {
namespace {

// One icon, stored as its Material name and its character. Nothing here compares the two, so
// changing an entry to another icon means replacing both together.
struct Glyph {
    QString material;
    // A single UTF-16 unit, enough for code points up to 0xffff. A higher one would need a
    // surrogate pair, while glyph() builds its text from one QChar.
    char16_t codepoint;
};

// Every symbol name the views use. Several names share one icon
// where Material Design Icons has no closer picture.
const QHash<QString, Glyph>& table()
{
    // A function-local static is built once, on the first call, and C++ makes other threads wait
    // until it is done. Keys must be unique: of two entries with the same name QHash keeps the
    // last. Icons may repeat, as with "flame" and "flame.fill", which both give 0xef55.
    static const QHash<QString, Glyph> symbols {
        { QStringLiteral("accessibility"), { QStringLiteral("accessibility"), 0xe84e } },
        { QStringLiteral("bolt"), { QStringLiteral("bolt"), 0xea0b } },
        { QStringLiteral("envelope"), { QStringLiteral("mail"), 0xe158 } },
        { QStringLiteral("keyboard"), { QStringLiteral("keyboard"), 0xe312 } },
        { QStringLiteral("paperplane"), { QStringLiteral("send"), 0xe163 } },
        { QStringLiteral("power"), { QStringLiteral("power_settings_new"), 0xe8ac } },
        { QStringLiteral("video"), { QStringLiteral("videocam"), 0xe04b } },
        { QStringLiteral("arrow.counterclockwise"), { QStringLiteral("replay"), 0xe042 } },
        { QStringLiteral("arrow.down.circle"), { QStringLiteral("arrow_circle_down"), 0xf181 } },
        { QStringLiteral("arrow.triangle.branch"), { QStringLiteral("call_split"), 0xe0b6 } },
        { QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90"), { QStringLiteral("autorenew"), 0xe863 } },
        { QStringLiteral("arrow.up"), { QStringLiteral("arrow_upward"), 0xe5d8 } },
        { QStringLiteral("arrow.up.circle"), { QStringLiteral("arrow_circle_up"), 0xf182 } },
        { QStringLiteral("character.book.closed"), { QStringLiteral("menu_book"), 0xea19 } },
        { QStringLiteral("chart.bar"), { QStringLiteral("bar_chart"), 0xe26b } },
        { QStringLiteral("checkmark"), { QStringLiteral("check"), 0xe5ca } },
        { QStringLiteral("checkmark.circle.fill"), { QStringLiteral("check_circle"), 0xe86c } },
        { QStringLiteral("chevron.backward"), { QStringLiteral("chevron_left"), 0xe5cb } },
        { QStringLiteral("chevron.down"), { QStringLiteral("expand_more"), 0xe5cf } },
        { QStringLiteral("chevron.forward"), { QStringLiteral("chevron_right"), 0xe5cc } },
        { QStringLiteral("chevron.right"), { QStringLiteral("chevron_right"), 0xe5cc } },
        { QStringLiteral("circle.dotted"), { QStringLiteral("blur_circular"), 0xe3a2 } },
        { QStringLiteral("circle.lefthalf.filled"), { QStringLiteral("contrast"), 0xeb37 } },
        { QStringLiteral("clock"), { QStringLiteral("schedule"), 0xe8b5 } },
        { QStringLiteral("cube.box"), { QStringLiteral("inventory_2"), 0xe1a1 } },
        { QStringLiteral("doc.on.doc"), { QStringLiteral("content_copy"), 0xe14d } },
        { QStringLiteral("dock.rectangle"), { QStringLiteral("dock"), 0xe30e } },
        { QStringLiteral("exclamationmark.circle"), { QStringLiteral("error_outline"), 0xe001 } },
        { QStringLiteral("eye"), { QStringLiteral("visibility"), 0xe8f4 } },
        { QStringLiteral("flame"), { QStringLiteral("local_fire_department"), 0xef55 } },
        { QStringLiteral("flame.fill"), { QStringLiteral("local_fire_department"), 0xef55 } },
        { QStringLiteral("folder"), { QStringLiteral("folder"), 0xe2c7 } },
        { QStringLiteral("gearshape"), { QStringLiteral("settings"), 0xe8b8 } },
        { QStringLiteral("globe"), { QStringLiteral("public"), 0xe80b } },
        { QStringLiteral("ladybug"), { QStringLiteral("bug_report"), 0xe868 } },
        { QStringLiteral("lock.fill"), { QStringLiteral("lock"), 0xe897 } },
        { QStringLiteral("mic"), { QStringLiteral("mic"), 0xe029 } },
        { QStringLiteral("mouth"), { QStringLiteral("sentiment_satisfied"), 0xe813 } },
        { QStringLiteral("paintpalette"), { QStringLiteral("palette"), 0xe40a } },
        { QStringLiteral("person.2.wave.2"), { QStringLiteral("record_voice_over"), 0xe91f } },
        { QStringLiteral("person.badge.plus"), { QStringLiteral("person_add"), 0xe7fe } },
        { QStringLiteral("person.crop.circle"), { QStringLiteral("account_circle"), 0xe853 } },
        { QStringLiteral("person.crop.circle.fill"), { QStringLiteral("account_circle"), 0xe853 } },
        { QStringLiteral("plus"), { QStringLiteral("add"), 0xe145 } },
        { QStringLiteral("sidebar.right"), { QStringLiteral("view_sidebar"), 0xf114 } },
        { QStringLiteral("space"), { QStringLiteral("space_bar"), 0xe256 } },
        { QStringLiteral("sparkle"), { QStringLiteral("auto_awesome"), 0xe65f } },
        { QStringLiteral("sparkles"), { QStringLiteral("auto_awesome"), 0xe65f } },
        { QStringLiteral("speaker.wave.2"), { QStringLiteral("volume_up"), 0xe050 } },
        { QStringLiteral("square.grid.2x2"), { QStringLiteral("grid_view"), 0xe9b0 } },
        { QStringLiteral("square.grid.2x2.fill"), { QStringLiteral("grid_view"), 0xe9b0 } },
        { QStringLiteral("text.badge.checkmark"), { QStringLiteral("spellcheck"), 0xe8ce } },
        { QStringLiteral("trash"), { QStringLiteral("delete"), 0xe872 } },
        { QStringLiteral("waveform"), { QStringLiteral("graphic_eq"), 0xe1b8 } },
        { QStringLiteral("xmark"), { QStringLiteral("close"), 0xe5cd } },
        { QStringLiteral("xmark.circle.fill"), { QStringLiteral("cancel"), 0xe5c9 } },
    };
    return symbols;
}

} // namespace

QString Symbols::glyph(const QString& name)
{
    // Searched with constFind() instead of value(), because the default Glyph of a missing name
    // has code point 0 and would make a text of one character, not an empty one.
    const auto it = table().constFind(name);
    return it == table().cend() ? QString() : QString(QChar(it->codepoint));
}

QString Symbols::materialName(const QString& name)
{
    // For an unknown name value() returns a default Glyph, whose material is the empty text.
    return table().value(name).material;
}

QStringList Symbols::names()
{
    QStringList names = table().keys();
    // QHash has no fixed key order, and it may differ from run to run; sorting gives callers the
    // same list each time.
    names.sort();
    return names;
}

QFont Symbols::font(double pixels)
{
    QFont f(QStringLiteral("Material Icons"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen 96 dots per inch stands in, so the font still gets a usable size.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // setPixelSize() takes whole numbers only, so the size goes in as points: 16 pixels at 96 dpi
    // are 16 * 72 / 96 = 12 points, and Qt applies the same dpi to come back to 16. At 120 dpi the
    // same 16 pixels are 9.6 points.
    f.setPointSizeF(pixels * 72.0 / dpi);
    return f;
}

} // namespace veltrin::platform

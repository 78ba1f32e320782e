/*
 * Sums up an icon as one colour and hands out colour tokens to applications by it. An icon's
 * pixels are gathered into hue bins, and the mean of the heaviest bin goes through the same
 * Sample::of() that describes the tokens, so the two can be compared with distance(). assign()
 * keeps earlier choices, sets aside tokens near the accent's hue, then serves the ids with samples
 * before the others, which choose by hue spacing, luminance and a hash. Hues are fractions of a
 * turn, so a limit of 0.05 means 18 degrees.
 */
#include "insights/AppIconPalette.hpp"

#include "platform/ui/NamedColors.hpp"
#include "ui/OKLab.hpp"

#include <QImage>
#include <QJsonValue>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace veltrin {
namespace {

using Token = AppIconPalette::Token;
using Sample = AppIconPalette::Sample;

// In the order of the enum, because rawValue() uses the token's value as an index here.
constexpr std::array<std::pair<Token, const char*>, AppIconPalette::tokenCount> names { {
    { Token::jade, "jade" },
    { Token::red, "red" },
    { Token::orange, "orange" },
    { Token::yellow, "yellow" },
    { Token::green, "green" },
    { Token::mint, "mint" },
    { Token::teal, "teal" },
    { Token::cyan, "cyan" },
    { Token::blue, "blue" },
    { Token::indigo, "indigo" },
    { Token::purple, "purple" },
    { Token::pink, "pink" },
} };

constexpr int side = 24; // icons are reduced to side × side pixels
constexpr int bins = 24;

// The largest component picks the third of the circle and the other two the place within it. For
// 0/135/90 green leads: 90 / 135 + 2 = 2.67, and a sixth of that is 0.44. Adding 1 before fmod
// lifts the negative results on the blue side of red: 1, 0, 0.5 gives -0.5, which becomes 0.92.
double hueOf(double r, double g, double b)
{
    const double max = std::max({ r, g, b });
    const double chroma = max - std::min({ r, g, b });
    if (!(chroma > 0))
        return 0;
    double h = 0;
    if (max == r)
        h = (g - b) / chroma;
    else if (max == g)
        h = (b - r) / chroma + 2;
    else
        h = (r - g) / chroma + 4;
    return std::fmod(h / 6 + 1, 1.0);
}

double linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Swatch {
    Token token;
    Sample sample;
};

const std::array<Swatch, AppIconPalette::tokenCount>& swatches()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // is only read afterwards.
    static const std::array<Swatch, AppIconPalette::tokenCount> table = [] {
        std::array<Swatch, AppIconPalette::tokenCount> made {};
        for (std::size_t i = 0; i < names.size(); ++i)
            made[i] = { names[i].first, AppIconPalette::sample(AppIconPalette::color(names[i].first)) };
        return made;
    }();
    return table;
}

// Code-point order of the canonically composed texts.
bool before(const QString& left, const QString& right)
{
    // Comparing whole code points matters beyond U+FFFF: in UTF-16 the surrogates would sort such
    // characters before U+E000.
    const QList<uint> l = left.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> r = right.normalized(QString::NormalizationForm_C).toUcs4();
    return std::ranges::lexicographical_compare(l, r);
}

} // namespace

QString AppIconPalette::rawValue(Token token)
{
    return QString::fromLatin1(names[static_cast<int>(token)].second);
}

std::optional<Token> AppIconPalette::token(const QString& rawValue)
{
    for (const auto& [token, name] : names) {
        if (rawValue == QLatin1StringView(name))
            return token;
    }
    return std::nullopt;
}

QColor AppIconPalette::color(Token token)
{
    using platform::NamedColor;
    static constexpr std::array<NamedColor, tokenCount - 1> named { NamedColor::red, NamedColor::orange,
        NamedColor::yellow, NamedColor::green, NamedColor::mint, NamedColor::teal, NamedColor::cyan, NamedColor::blue,
        NamedColor::indigo, NamedColor::purple, NamedColor::pink };
    if (token == Token::jade)
        return QColor(0, 135, 90);
    // Jade is token 0 and has no entry in the table, so red, token 1, is found at index 0.
    return platform::namedColor(named[static_cast<int>(token) - 1], false);
}

Sample Sample::of(double red, double green, double blue)
{
    Sample sample;
    sample.hue = hueOf(red, green, blue);
    sample.luminance = 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
    const OKLab lab(QColor::fromRgbF(float(red), float(green), float(blue)));
    sample.lightness = lab.l;
    sample.a = lab.a;
    sample.b = lab.b;
    return sample;
}

// Left squared, since it serves only to rank swatches. Lightness counts little: a difference of
// 0.2 adds 0.002, as much as about 0.045 in a or b.
double Sample::distance(const Sample& other) const
{
    const double da = a - other.a;
    const double db = b - other.b;
    const double dl = lightness - other.lightness;
    return da * da + db * db + 0.05 * dl * dl;
}

QJsonObject Sample::toJson() const
{
    return { { QStringLiteral("hue"), hue }, { QStringLiteral("lightness"), lightness }, { QStringLiteral("a"), a },
        { QStringLiteral("b"), b }, { QStringLiteral("luminance"), luminance } };
}

std::optional<Sample> Sample::fromJson(const QJsonObject& object)
{
    Sample sample;
    for (const auto& [key, field] : { std::pair { "hue", &Sample::hue }, std::pair { "lightness", &Sample::lightness },
             std::pair { "a", &Sample::a }, std::pair { "b", &Sample::b },
             std::pair { "luminance", &Sample::luminance } }) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isDouble())
            return std::nullopt;
        sample.*field = value.toDouble();
    }
    return sample;
}

double AppIconPalette::hueDistance(double x, double y)
{
    const double d = std::abs(x - y);
    // The shorter way round: 0.95 and 0.05 differ by 0.9 directly but by 0.1 across zero.
    return std::min(d, 1 - d);
}

Sample AppIconPalette::sample(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return Sample::of(rgb.redF(), rgb.greenF(), rgb.blueF());
}

std::optional<Sample> AppIconPalette::sample(const QImage& icon)
{
    if (icon.isNull())
        return std::nullopt;
    QImage small(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (small.isNull())
        return std::nullopt;
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, side, side), icon);
    }
    struct Bin {
        double weight = 0, red = 0, green = 0, blue = 0;
    };
    std::array<Bin, bins> sums {};
    for (int y = 0; y < side; ++y) {
        const uchar* pixel = small.constScanLine(y);
        for (int x = 0; x < side; ++x, pixel += 4) {
            const int alpha = pixel[3];
            // Pixels below about three quarters opacity, such as soft edges and shadows, have no
            // say. This also keeps the alpha divisions below away from zero.
            if (alpha < 192)
                continue;
            // The stored components are premultiplied, so dividing by alpha gives back the pixel's
            // own colour from 0 to 1.
            const double r = double(pixel[0]) / alpha;
            const double g = double(pixel[1]) / alpha;
            const double b = double(pixel[2]) / alpha;
            const double max = std::max({ r, g, b });
            if (max < 0.2)
                continue;
            const double saturation = (max - std::min({ r, g, b })) / max;
            if (saturation < 0.25)
                continue;
            // Rounding centres each bin on its hue, and the remainder joins both ends of the
            // circle: hue 0.98 gives 23.52, rounds to 24 and lands in bin 0 with hue 0.01. Reds on
            // either side of zero are therefore not split.
            const int bin = static_cast<int>(std::round(hueOf(r, g, b) * bins)) % bins;
            const double w = saturation * alpha / 255.0;
            sums[bin].weight += w;
            sums[bin].red += r * w;
            sums[bin].green += g * w;
            sums[bin].blue += b * w;
        }
    }
    const Bin* heaviest = &sums[0];
    for (const Bin& bin : sums) {
        if (bin.weight > heaviest->weight)
            heaviest = &bin;
    }
    // A fully saturated opaque pixel weighs 1, so two of them are enough, or four at half
    // saturation. The test also stops an icon without usable pixels before the division by a zero
    // weight.
    if (!(heaviest->weight >= 2))
        return std::nullopt;
    return Sample::of(
        heaviest->red / heaviest->weight, heaviest->green / heaviest->weight, heaviest->blue / heaviest->weight);
}

AppIconPalette::Assignment AppIconPalette::assign(
    const QList<QString>& ids, const QHash<QString, Sample>& samples, const QColor& excluding, const Assignment& after)
{
    const Sample accent = sample(excluding);
    // Earlier assignments are copied as they are, even if their token is now close to the accent's
    // hue; the accent limits new choices only.
    Assignment result = after;
    QList<Swatch> free;
    QList<Sample> placed;
    for (const Swatch& swatch : swatches()) {
        const bool used = std::ranges::find(after, swatch.token) != after.end();
        if (used)
            placed.append(swatch.sample);
        else if (hueDistance(swatch.sample.hue, accent.hue) >= 0.05)
            free.append(swatch);
    }

    QList<QString> pending;
    for (const QString& id : ids) {
        if (!after.contains(id) && !pending.contains(id))
            pending.append(id);
    }
    // Ids with an icon sample choose first, so that an id without a preference does not take their
    // closest colour. Within each group the order comes from the id's text, not from its place in
    // `ids`.
    std::ranges::sort(pending, [&](const QString& left, const QString& right) {
        const bool l = samples.contains(left);
        const bool r = samples.contains(right);
        return l != r ? l : before(left, right);
    });

    for (const QString& id : pending) {
        // Ids left over once the free tokens run out get no entry, so callers must expect an id to
        // be missing from the result.
        if (free.isEmpty())
            continue;
        qsizetype chosen = 0;
        if (const auto found = samples.find(id); found != samples.end()) {
            for (qsizetype i = 1; i < free.size(); ++i) {
                if (free[i].sample.distance(*found) < free[chosen].sample.distance(*found))
                    chosen = i;
            }
        } else {
            // Without a sample, the choice is narrowed in steps: first the tokens at least 24
            // degrees from each placed hue, or all free ones if there are none, then the darker of
            // these if there are any. The pool is therefore not empty when first() is called.
            QList<qsizetype> pool;
            for (qsizetype i = 0; i < free.size(); ++i) {
                if (std::ranges::all_of(placed,
                        [&](const Sample& taken) { return hueDistance(free[i].sample.hue, taken.hue) >= 1.0 / 15; }))
                    pool.append(i);
            }
            if (pool.isEmpty()) {
                for (qsizetype i = 0; i < free.size(); ++i)
                    pool.append(i);
            }
            QList<qsizetype> dark;
            for (const qsizetype i : pool) {
                // This is the contrast ratio against white; 2.2 lets through luminances up to
                // about 0.427.
                if (1.05 / (free[i].sample.luminance + 0.05) >= 2.2)
                    dark.append(i);
            }
            if (!dark.isEmpty())
                pool = dark;
            // Each token gets its own hash with the id and the lowest wins. Losing another token
            // from the pool does not change the winner, as an index taken modulo the pool size
            // could.
            const auto hash = [&](qsizetype i) { return stableHash(id + QLatin1Char(':') + rawValue(free[i].token)); };
            chosen = pool.first();
            for (const qsizetype i : pool) {
                if (hash(i) < hash(chosen))
                    chosen = i;
            }
        }
        const Swatch swatch = free[chosen];
        result.insert(id, swatch.token);
        placed.append(swatch.sample);
        free.removeIf([&](const Swatch& s) { return s.token == swatch.token; });
    }
    return result;
}

quint32 AppIconPalette::stableHash(const QString& text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the upper bits of the hash.
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace veltrin

#pragma once
// The colours of the applications on the insights page: twelve named colour
// tokens, the colour summary of an icon (`Sample`), and the assignment of
// tokens to applications, each a different token, close to its icon's
// colour, away from the accent's hue, and the same from one showing to the
// next. Pure functions, any thread; the tokens' own samples are computed once
// per process.

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QImage;

namespace veltrin {

class AppIconPalette {
public:
    enum class Token { jade, red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink };
    static constexpr int tokenCount = 12;

    // The case name ("jade"); rawValue of a text that names no token is none.
    [[nodiscard]] static QString rawValue(Token token);
    [[nodiscard]] static std::optional<Token> token(const QString& rawValue);
    // Jade is sRGB 0/135/90; the others are the light named colours.
    [[nodiscard]] static QColor color(Token token);

    struct Sample {
        double hue = 0; // a fraction of a turn, 0 up to 1; 0 for a grey
        double lightness = 0; // OKLab L
        double a = 0;
        double b = 0;
        double luminance = 0; // relative luminance, 0 to 1

        // From gamma-encoded sRGB components, each 0 to 1.
        [[nodiscard]] static Sample of(double red, double green, double blue);
        // Squared distance in a and b, plus 0.05 of the squared lightness difference.
        [[nodiscard]] double distance(const Sample& other) const;

        [[nodiscard]] QJsonObject toJson() const;
        // Every key is required and must be a number.
        [[nodiscard]] static std::optional<Sample> fromJson(const QJsonObject& object);

        friend bool operator==(const Sample&, const Sample&) = default;
    };

    // The distance of two hues on the circle, 0 to 0.5.
    [[nodiscard]] static double hueDistance(double x, double y);
    // The sample of a colour, in sRGB.
    [[nodiscard]] static Sample sample(const QColor& color);
    // The icon reduced to 24 × 24: the mean colour of its heaviest hue band
    // of opaque, bright, saturated pixels, or none when no band weighs 2.
    [[nodiscard]] static std::optional<Sample> sample(const QImage& icon);

    using Assignment = QHash<QString, Token>;
    // Every entry of `after` unchanged, plus a token for each id of `ids`
    // that had none, as far as tokens last.
    [[nodiscard]] static Assignment assign(const QList<QString>& ids, const QHash<QString, Sample>& samples,
        const QColor& excluding, const Assignment& after = {});

    // 32-bit FNV-1a of the text's UTF-8 bytes: the same in every run.
    [[nodiscard]] static quint32 stableHash(const QString& text);
};

} // namespace veltrin

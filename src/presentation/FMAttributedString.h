#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

// Styled text made in the core library and drawn by the screens: runs of text
// with their attributes, and inline images (the emoji of a preview). Only the
// attributes the core hands out are modelled; the screens turn a run into
// their own text format.

struct FMTextColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    // Non-empty for the platform's own named colour ("systemRed"), which the
    // screens resolve; the components are then a fallback.
    QString systemColor;
    bool operator==(const FMTextColor&) const = default;

    static FMTextColor rgb(double r, double g, double b, double a = 1) { return {r, g, b, a, {}}; }
    static FMTextColor systemRed() { return {1, 0.231, 0.188, 1, QStringLiteral("systemRed")}; }
};

struct FMParagraphStyle {
    enum LineBreakMode { ByWordWrapping, ByTruncatingTail };
    enum Alignment { Natural, Left, Center, Right };
    LineBreakMode lineBreakMode = ByWordWrapping;
    Alignment alignment = Natural;
    double minimumLineHeight = 0;
    bool operator==(const FMParagraphStyle&) const = default;
};

struct FMTextAttributes {
    std::optional<FMTextColor> foregroundColor;
    std::optional<double> systemFontSize; // the system font of that point size
    std::optional<FMParagraphStyle> paragraphStyle;
    bool operator==(const FMTextAttributes&) const = default;

    // Sets every attribute that `other` sets.
    void merge(const FMTextAttributes& other);
};

// An image shown inline in place of one character.
struct FMTextAttachment {
    QString imagePath;
    QSizeF size;
    double baselineOffset = 0; // points, negative = below the baseline
    QString token;             // an emoji's token, given back when the text is copied
    bool operator==(const FMTextAttachment&) const = default;
};

struct FMAttributedRun {
    QString text; // one U+FFFC for an attachment
    std::optional<FMTextAttachment> attachment;
    FMTextAttributes attributes;
    bool operator==(const FMAttributedRun&) const = default;
};

class FMAttributedString {
public:
    FMAttributedString() = default;
    explicit FMAttributedString(const QString& text, const FMTextAttributes& attributes = {});

    QString string() const;
    qsizetype length() const { return string().size(); }
    bool isEmpty() const { return length() == 0; }
    const QList<FMAttributedRun>& runs() const { return m_runs; }

    void append(const FMAttributedRun& run);
    void append(const FMAttributedString& other);
    // Inserts at index 0.
    void prepend(const FMAttributedString& other);
    // Applies the attributes to the whole length.
    void addAttributes(const FMTextAttributes& attributes);

    bool operator==(const FMAttributedString&) const = default;

private:
    QList<FMAttributedRun> m_runs;
};

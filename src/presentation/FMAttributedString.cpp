/*
 * Builds styled text as an ordered list of runs. The constructor and both appends drop a run whose
 * text is empty, so an attachment is kept only if its run carries the placeholder character.
 */
#include "presentation/FMAttributedString.h"

void FMTextAttributes::merge(const FMTextAttributes& other) {
    if (other.foregroundColor) foregroundColor = other.foregroundColor;
    if (other.systemFontSize) systemFontSize = other.systemFontSize;
    if (other.paragraphStyle) paragraphStyle = other.paragraphStyle;
}

FMAttributedString::FMAttributedString(const QString& text, const FMTextAttributes& attributes) {
    if (!text.isEmpty()) m_runs.append({text, std::nullopt, attributes});
}

QString FMAttributedString::string() const {
    QString out;
    for (const FMAttributedRun& run : m_runs) out += run.text;
    return out;
}

void FMAttributedString::append(const FMAttributedRun& run) {
    if (!run.text.isEmpty()) m_runs.append(run);
}

void FMAttributedString::append(const FMAttributedString& other) {
    for (const FMAttributedRun& run : other.m_runs) append(run);
}

void FMAttributedString::prepend(const FMAttributedString& other) {
    m_runs = other.m_runs + m_runs;
}

// Values that `attributes` leaves unset survive in each run: a size 12 run given only a colour
// stays at 12.
void FMAttributedString::addAttributes(const FMTextAttributes& attributes) {
    for (FMAttributedRun& run : m_runs) run.attributes.merge(attributes);
}

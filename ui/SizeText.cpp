/*
 * Formats byte counts with the user's locale, either rounded to a unit or exact.
 */
#include "ui/SizeText.h"

#include <QLocale>

#include <iterator>

namespace sizetext {

QString Readable(uint64_t bytes) {
    const QLocale locale;
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(locale.toString(qulonglong(bytes)));
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1024;
    size_t unit = 0;
    // The bound on unit keeps the index inside kUnits; the largest 64-bit count ends as "16 EB".
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    // Rounding must not give "1,024 KB"; that is "1.0 MB".
    if (value >= 1023.5 && unit + 1 < std::size(kUnits)) {
        // 1,048,064 bytes are 1023.5 KB, which becomes 0.9995 and prints as "1.0 MB".
        value /= 1024;
        ++unit;
    }
    // The limit is 9.95 because 9.96 would otherwise print as "10.0"; here it gives "10".
    const QString number =
        value < 9.95 ? locale.toString(value, 'f', 1) : locale.toString(qulonglong(value + 0.5));
    return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString Bytes(uint64_t bytes) {
    return QStringLiteral("%1 bytes").arg(QLocale().toString(qulonglong(bytes)));
}

} // namespace sizetext
